#pragma once

#include <string>
#include <vector>

// XML texts for the untrusted-XML path (state blocks and user preset files), shared by the unit
// tests and the fuzz campaign, which runs each of them once as it is under the sanitizers.
namespace XmlFixtures
{
struct Fixture
{
    const char* what;
    std::string text;
};

// Texts that must be refused, changing nothing. The first ones end inside a reference, which made
// the framework's parser read past the end of its buffer; the others hold references
// that it would read wrongly, or other ways of ending early.
inline const std::vector<Fixture>& refused()
{
    static const std::vector<Fixture> list{
        // The two inputs libFuzzer minimised (the state block's text, and the preset file).
        {"minimised state text", "<A>&#X"},
        {"minimised preset file", "<P>&#x"},
        // The same family at the end of character data.
        {"&#x and hex digits at the end", "<P>&#x4"},
        {"&#x and 8 hex digits at the end", "<P>&#x12345678"},
        {"&# at the end", "<P>&#"},
        {"&#12 at the end", "<P>&#12"},
        {"&amp without ';' at the end", "<P>&amp"},
        {"& at the end", "<P>&"},
        {"&name at the end", "<P>&name"},
        // ... and in attribute values, quoted to the end or closed.
        {"&#x at the end of an attribute", "<P a=\"&#x"},
        {"&#X41 at the end of an attribute", "<P a='&#X41"},
        {"&# at the end of an attribute", "<P a=\"&#"},
        {"&amp at the end of an attribute", "<P a=\"&amp"},
        {"& at the end of an attribute", "<P a=\""
                                         "&"},
        {"&#x41 without ';' in an attribute", "<PARAMETERS a=\"&#x41\"><PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
        {"&#52 without ';' in a value", "<PARAMETERS><PARAM id=\"mix\" value=\"&#524\"/></PARAMETERS>"},
        {"&amp without ';' in an attribute", "<PARAMETERS a=\"&amp\"><PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
        {"bare & in character data", "<PARAMETERS>Kick & Bass<PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
        {"bare & in an attribute", "<PARAMETERS a=\"Kick & Bass\"><PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
        // Numeric references that are complete but name no character, or that the framework reads
        // as something else (it reads at most 8 hexadecimal and 12 decimal digits).
        {"&#; without digits", "<PARAMETERS a=\"&#;\"><PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
        {"&#x; without digits", "<PARAMETERS a=\"&#x;\"><PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
        {"decimal reference with a letter", "<PARAMETERS a=\"&#4a;\"><PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
        {"hexadecimal reference with a letter",
         "<PARAMETERS a=\"&#x4g;\"><PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
        {"&#0;", "<PARAMETERS a=\"&#0;\"><PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
        {"&#x0;", "<PARAMETERS>&#x0;<PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
        {"surrogate &#xD800;", "<PARAMETERS a=\"&#xD800;\"><PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
        {"surrogate &#57343;", "<PARAMETERS>&#57343;<PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
        {"above U+10FFFF &#x110000;", "<PARAMETERS a=\"&#x110000;\"><PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
        {"above U+10FFFF &#1114112;", "<PARAMETERS>&#1114112;<PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
        {"&#xFFFFFFFF;", "<PARAMETERS a=\"&#xFFFFFFFF;\"><PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
        {"&#x7FFFFFFF;", "<PARAMETERS>&#x7FFFFFFF;<PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
        {"&#999999999999;", "<PARAMETERS>&#999999999999;<PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
        {"9 hexadecimal digits", "<PARAMETERS a=\"&#x000000041;\"><PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
        {"13 decimal digits", "<PARAMETERS a=\"&#0000000000065;\"><PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
        // An entity the parser does not know becomes its name; a name that begins with '<' is parsed
        // again as markup, in a buffer that ends where the ';' was.
        {"&< entity parsed again", "<PARAMETERS>&<A>&#x41;<PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
        {"&< entity ending in &#x", "<P>&<A>&#x;</P>"},
        // Inside comments and CDATA sections a lone '&' is text, but not before '#' or '<'.
        {"&#x at the end of a comment", "<P><!-- &#x"},
        {"&#x inside a closed comment", "<PARAMETERS><!-- &#x --><PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
        {"&< inside a comment", "<PARAMETERS><!-- &<A>; --><PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
        {"&#x at the end of CDATA", "<P><![CDATA[&#x"},
        {"&#12 inside CDATA", "<PARAMETERS><![CDATA[&#12]]><PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
        {"a comment opened inside an attribute value", "<P a=<!-- -->\"<!--&#x"},
    };
    return list;
}

// Other ways for the text to end early, which the parser reads safely. Some it takes as a document
// all the same (an unterminated close tag, an attribute with '=' and no value), so they are run
// where the root tag is refused: none of them may change anything.
inline const std::vector<Fixture>& endingEarly()
{
    static const std::vector<Fixture> list{
        {"< at the end", "<P><"},
        {"<! at the end", "<P><!"},
        {"<!- at the end", "<P><!-"},
        {"unterminated comment", "<P><!--"},
        {"unterminated CDATA", "<P><![CDATA["},
        {"]] at the end of CDATA", "<P><![CDATA[x]]"},
        {"unterminated close tag", "<P></"},
        {"= at the end", "<P a="},
        {"attribute name at the end", "<P a"},
        {"CR at the end", "<P>x\r"},
        {"<?xml at the end", "<?xml"},
    };
    return list;
}

// Texts with references, comments and CDATA that loaded before and must still load: well-formed ones,
// and what the framework's parser has always taken besides (capital X, named references in any case,
// entities it does not know). Each sets "mix" to 42 and every other parameter to its default.
inline const std::vector<Fixture>& accepted()
{
    static const std::vector<Fixture> list{
        {"the five named references", "<PARAMETERS a=\"&amp;&lt;&gt;&quot;&apos;\" b='&amp;amp;'>&lt;&amp;&gt;"
                                      "<PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
        {"references in the value", "<PARAMETERS><PARAM id=\"mix\" value=\"&#52;&#x32;\"/></PARAMETERS>"},
        {"&#X in capitals and leading zeros",
         "<PARAMETERS a=\"&#X00000041;&#000000000065;\"><PARAM id=\"mix\" value=\"4&#X32;\"/></PARAMETERS>"},
        {"named references in capitals", "<PARAMETERS a=\"&AMP;&Lt;\"><PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
        {"characters beyond ASCII", "<PARAMETERS a=\"&#228;&#xE4;\xc3\xa4&#128512;&#x10FFFF;&#xFFFD;\">&#9;&#10;&#13;"
                                    "<PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
        {"control characters as the framework writes them", "<PARAMETERS tarnvikPresetName=\"a&#1;b&#31;c\">"
                                                            "<PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
        {"lone & in comments and CDATA", "<?xml version=\"1.0\"?>\r\n<!-- Kick & Bass & -->\r\n<PARAMETERS>"
                                         "<!-- & ; &amp -->&#x41;<![CDATA[Kick & Bass &&]]>"
                                         "<PARAM id=\"mix\" value=\"42\"/><!--&--></PARAMETERS>\r\n<!-- & -->"},
        {"an entity the parser does not know",
         "<PARAMETERS a=\"&nbsp;\">&copy;<PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
    };
    return list;
}
} // namespace XmlFixtures

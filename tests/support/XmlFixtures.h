#pragma once

#include "io/UntrustedXml.h"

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
        // Comments and CDATA sections that never end.
        {"&#x at the end of a comment", "<P><!-- &#x"},
        {"&#x at the end of CDATA", "<P><![CDATA[&#x"},
        {"a comment opened inside an attribute value", "<P a=<!-- -->\"<!--&#x"},
        // Markup that is not well-formed, which the framework's parser read in its own way.
        {"a comment inside a start tag", "<PARAMETERS<!-- --> a=\"1\"><PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
        {"a close tag of another name", "<PARAMETERS><PARAM id=\"mix\" value=\"42\"></P></PARAMETERS>"},
        {"an unquoted attribute value", "<PARAMETERS a=1><PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
        {"a repeated attribute", "<PARAMETERS><PARAM id=\"mix\" value=\"42\" value=\"7\"/></PARAMETERS>"},
        {"a processing instruction in the content",
         "<PARAMETERS><?pi x?><PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
        {"a document type declaration", "<!DOCTYPE P [<!ENTITY a \"b\">]><PARAMETERS/>"},
        {"a second root element", "<PARAMETERS><PARAM id=\"mix\" value=\"42\"/></PARAMETERS><PARAMETERS/>"},
        {"text after the root element", "<PARAMETERS><PARAM id=\"mix\" value=\"42\"/></PARAMETERS>x"},
        {"a name that is not ASCII", "<PARAMETERS \xc3\xa4=\"1\"><PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
        // A byte-order mark is taken once, at the start, as a file's encoding; a second one is a
        // character before the root element.
        {"two byte-order marks", "\xef\xbb\xbf\xef\xbb\xbf<PARAMETERS><PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
        // Binary properties whose stated size the framework's decoder would allocate as it stands:
        // the first as libFuzzer found it (2^64 - 2 bytes), then 2 GB from a dozen characters.
        {"a binary property of negative size",
         "<TarnvikOrvaneState base64:=\"-2.5\"/><PARAM id=\"mix\" value=\"75.0\"/></PARAMETERS></TarnvikOrvaneState>"},
        {"a binary property of 2 GB",
         "<PARAMETERS base64:a=\"2000000000.A\"><PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
        {"a binary property sized with a sign",
         "<PARAMETERS base64:a=\"+1.AAAA\"><PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
        {"an empty binary property given twice",
         "<PARAMETERS base64:a=\"00000000.\" base64:a=\"0.\"><PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
        {"a binary property without a name",
         "<PARAMETERS base64:=\"3.AAH/\"><PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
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
        {"anything inside comments and CDATA", "<PARAMETERS><!-- &#x &<A>; <a<!-- --><![CDATA[&#12 <a> & ]]>"
                                               "<PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
        {"raw '<', '>' and control characters in attribute values",
         "<PARAMETERS a='<b> \"' b=\"\t\x01\r\n\"><PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
    };
    return list;
}
// Inputs made to cost time or stack: each must be refused, or load, in bounded time.
inline std::string repeated (const std::string& piece, int count)
{
    std::string text;
    text.reserve (piece.size() * (size_t) count);
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

// A comment inside a start tag, which the framework's parser skips and then reads one level deeper,
// while a check that ends the tag at its first '>' counts the tag as closing itself.
inline std::string commentsInStartTags (const std::string& root, int depth)
{
    return root + repeated ("<a<!--/>-->>", depth);
}

inline const std::vector<Fixture>& large()
{
    static const std::vector<Fixture> list{
        {"a text one byte over the size limit",
         "<PARAMETERS><!--" + std::string (UntrustedXml::maxTextBytes - 31, 'x') + "--></PARAMETERS>"},
        {"comments inside start tags 8,000 deep in a state",
         commentsInStartTags ("<TarnvikOrvaneState version=\"4\"><PARAMETERS>", 8000)},
        {"comments inside start tags 12,000 deep in a preset file", commentsInStartTags ("<PARAMETERS>", 12000)},
        {"elements 65 deep", "<PARAMETERS>" + repeated ("<a>", 64) + repeated ("</a>", 64) + "</PARAMETERS>"},
        {"40,000 attributes",
         []
         {
             std::string text = "<PARAMETERS";
             for (int i = 0; i < 40000; ++i)
                 text += " a" + std::to_string (i) + "=\"\"";
             return text + "><PARAM id=\"mix\" value=\"42\"/></PARAMETERS>";
         }()},
    };
    return list;
}

// Large texts that load, at the limits of nesting and of distinct names, as structure for the
// libFuzzer programs to build on. Each sets "mix" to 42.
inline const std::vector<Fixture>& atTheLimits()
{
    static const std::vector<Fixture> list{
        {"elements 64 deep", "<PARAMETERS><PARAM id=\"mix\" value=\"42\"/>" + repeated ("<a b=\"&#1;\">", 63)
                                 + repeated ("</a>", 63) + "</PARAMETERS>"},
        {"1,024 other names",
         []
         {
             std::string text = "<PARAMETERS";
             for (int i = 0; i < UntrustedXml::maxForeignNames; ++i)
                 text += " n" + std::to_string (i) + "=\"&amp;\"";
             return text + "><PARAM id=\"mix\" value=\"42\"/></PARAMETERS>";
         }()},
        {"4,000 elements", "<PARAMETERS>" + repeated ("<PARAM id=\"x\" value=\"1e4294967297\"/>", 4000)
                               + "<PARAM id=\"mix\" value=\"42\"/></PARAMETERS>"},
    };
    return list;
}

// Numbers as text: the value "mix" (0 to 100) takes from each, read without overflow and limited to
// the range as any value outside it is.
struct NumberCase
{
    const char* text;
    float mix;
};

inline const std::vector<NumberCase>& numbers()
{
    static const std::vector<NumberCase> list{
        {"1e4294967297", 100.0f},
        {"-1e4294967297", 0.0f},
        {"1e-4294967297", 0.0f},
        {"1e99999999999999999999", 100.0f},
        {"1e400", 100.0f},
        {"4.2e1", 42.0f},
        {"+42", 42.0f},
        {" 42.5abc", 42.5f},
        {"42,5", 42.0f},
        {"abc", 0.0f},
        {"", 0.0f},
        {".5e2", 50.0f},
        {"100000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000",
         100.0f},
    };
    return list;
}
// Every text above, for the fuzz programs.
inline std::vector<Fixture> all()
{
    std::vector<Fixture> list;
    for (const auto* part : {&refused(), &endingEarly(), &accepted(), &large(), &atTheLimits()})
        list.insert (list.end(), part->begin(), part->end());
    for (const auto& number : numbers())
        list.push_back (
            {"a number", std::string ("<PARAMETERS><PARAM id=\"mix\" value=\"") + number.text + "\"/></PARAMETERS>"});
    return list;
}
} // namespace XmlFixtures

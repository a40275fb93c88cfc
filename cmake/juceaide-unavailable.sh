#!/bin/sh
echo "juceaide is not available in this build (binary data, JuceHeader.h and web views are not used)." >&2
exit 1

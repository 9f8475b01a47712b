// Record text is single-byte: each byte is the Latin-1 character of its value, both ways.
#pragma once

#include "qtcommon/qt_text.h"

namespace halv::viewer {

using qt::FromQt;
using qt::ToQt;

}  // namespace halv::viewer

// Record text is single-byte: each byte is the Latin-1 character of its value, both ways.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace halv::qt {

inline QString ToQt(std::string_view bytes) {
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Characters outside Latin-1 become "?", as the single-byte edit controls would take them.
inline std::string FromQt(const QString& text) { return text.toLatin1().toStdString(); }

}  // namespace halv::qt

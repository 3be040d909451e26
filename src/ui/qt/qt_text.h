#pragma once

// Text between the core (UTF-8 std::string, line breaks as CR LF) and Qt (QString, LF).

#include <QString>
#include <string>
#include <string_view>

namespace tapvane::qtui {

inline QString qs(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

inline std::string utf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A core text for a Qt text widget: CR LF (and a lone CR) become LF.
inline QString fromCrLf(std::string_view utf8Text) {
    QString text = qs(utf8Text);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// A Qt text widget's text for the core: every line break as CR LF.
inline std::string toCrLf(const QString& text) {
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    out.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return utf8(out);
}

}  // namespace tapvane::qtui

#pragma once

// A file-system path as Qt takes it. Never throws, unlike path::u16string():
// a Linux path that is not UTF-8 has no exact QString and gets one with
// replacement characters.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <filesystem>

namespace nabri {

inline QString qt_path(const std::filesystem::path& path) {
#ifdef Q_OS_WIN
    return QString::fromStdWString(path.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

// The other way: a path Qt gives (the program's own, say) as the system spells it.
inline std::filesystem::path std_path(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path{path.toStdWString()};
#else
    return std::filesystem::path{QFile::encodeName(path).toStdString()};
#endif
}

}  // namespace nabri

#include "ApplicationTitle.h"

#include <QCoreApplication>

QString applicationTitleFromFileName(const QString& path) {
    QString name = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0) name.truncate(dot);
    if (name.isEmpty()) return name;
    // A character outside the BMP is two UTF-16 units; keep both unchanged.
    const qsizetype first = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(first) + name.mid(first).toLower();
}

QString applicationTitle() {
    return applicationTitleFromFileName(QCoreApplication::applicationFilePath());
}

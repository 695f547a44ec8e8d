#include "ProgramIcon.h"

#include <QString>

#include <initializer_list>

static void InitIconResources() {
    // The resources live in a static library: nothing pulls them in by itself.
    Q_INIT_RESOURCE(tachyboard);
}

static QIcon IconOfSizes(std::initializer_list<int> sizes) {
    InitIconResources();
    QIcon icon;
    for (int size : sizes)
        icon.addFile(QStringLiteral(":/icons/tachyboard-%1.png").arg(size), QSize(size, size));
    return icon;
}

QIcon ProgramIcon() { return IconOfSizes({16, 32, 48, 64, 128, 256}); }

QIcon WindowIcon() { return IconOfSizes({16, 32, 48, 64}); }

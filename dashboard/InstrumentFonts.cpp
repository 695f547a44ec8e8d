#include "InstrumentFonts.h"

#include <QCoreApplication>
#include <cmath>

namespace {

// Registered once, as the application object starts, before any widget
// exists: the substitution table is the whole process's.
void registerSubstitutes() {
    // DejaVu Sans Bold: wide and heavy like Arial Black, from fonts-dejavu-core.
    QFont::insertSubstitution(InstrumentFonts::ArialBlack, QStringLiteral("DejaVu Sans"));
    // Liberation Sans shares the metrics of Arial, the usual match for MS Sans Serif.
    QFont::insertSubstitution(InstrumentFonts::MicrosoftSansSerif, QStringLiteral("Liberation Sans"));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(registerSubstitutes)

namespace InstrumentFonts {

QFont atPoints(QFont font, double points) {
    font.setPixelSize(std::max(1, int(std::lround(points * 96.0 / 72.0))));
    return font;
}

} // namespace InstrumentFonts

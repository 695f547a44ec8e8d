#include "InstrumentFonts.h"

#include <cmath>

namespace InstrumentFonts {

void Install() {
    static const bool installed = [] {
        // DejaVu Sans Bold: wide and heavy like Arial Black, from fonts-dejavu-core.
        QFont::insertSubstitution(ArialBlack, QStringLiteral("DejaVu Sans"));
        // Liberation Sans shares the metrics of Arial, the usual match for MS Sans Serif.
        QFont::insertSubstitution(MicrosoftSansSerif, QStringLiteral("Liberation Sans"));
        return true;
    }();
    (void)installed;
}

QFont AtPoints(QFont font, double points) {
    font.setPixelSize(std::max(1, int(std::lround(points * 96.0 / 72.0))));
    return font;
}

} // namespace InstrumentFonts

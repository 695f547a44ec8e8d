#include "InstrumentFonts.h"

#include <cmath>

namespace InstrumentFonts {

void install() {
    static const bool installed = [] {
        // DejaVu Sans Bold: wide and heavy like Arial Black, from fonts-dejavu-core.
        QFont::insertSubstitution(arialBlack, QStringLiteral("DejaVu Sans"));
        // Liberation Sans shares the metrics of Arial, the usual match for MS Sans Serif.
        QFont::insertSubstitution(microsoftSansSerif, QStringLiteral("Liberation Sans"));
        return true;
    }();
    (void)installed;
}

QFont atPoints(QFont font, double points) {
    font.setPixelSize(std::max(1, int(std::lround(points * 96.0 / 72.0))));
    return font;
}

} // namespace InstrumentFonts

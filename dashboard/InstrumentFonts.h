#pragma once

#include <QFont>
#include <QString>

// The instruments name the faces "Arial Black" and "Microsoft Sans Serif".
// Neither exists on Linux; metric-close faces stand in for them by family
// substitution, so the look does not depend on fontconfig's fallback choice.
// The substitutes are registered when the application object is created.
namespace InstrumentFonts {

inline const QString ArialBlack = QStringLiteral("Arial Black");
inline const QString MicrosoftSansSerif = QStringLiteral("Microsoft Sans Serif");

// font at a size given in points (the instruments' sizes are points at 96 dpi,
// independent of the screen's logical dpi).
QFont atPoints(QFont font, double points);

} // namespace InstrumentFonts

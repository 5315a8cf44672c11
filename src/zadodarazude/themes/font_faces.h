#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

// The logical font faces of the text styles ("Roboto_Medium", "Noto_Sans_SC_Regular",
// "Trebuchet_MS") mapped to families fontconfig finds, with the weight the face implies.
// Trebuchet MS is used when installed, else Noto Sans stands in; Roboto Mono, else DejaVu
// Sans Mono.
namespace FontFaces {

struct Face
{
    QStringList families;  // installed family names, preferred first
    int weight = 400;
};

// An unknown name is taken as a family name of its own.
Face resolve(const QString &logical);
// Registers every logical name as a substitution, so a QFont that names one (the text style
// extensions do) finds the installed family. Idempotent.
void installSubstitutions();
// A font of the face at a pixel size (0 keeps the default size).
QFont font(const QString &logical, double pixelSize = 0);

} // namespace FontFaces

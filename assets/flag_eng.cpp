// The Union flag, 70 by 49 pixels, in 16 colours: the three colours of the flag and blends between them
// that smooth the diagonal edges at this small size.
#include <QColor>
#include <QImage>
#include <QList>

#include <cmath>

namespace {

enum class Tint { Blue, White, Red };

// The flag in its own units, 60 by 30 with the centre at (30, 15), stretched to the picture.
Tint tintAt(double u, double v)
{
    const double cu = u - 30.0;
    const double cv = v - 15.0;
    if (std::abs(cu) < 3.0 || std::abs(cv) < 3.0)
        return Tint::Red;
    if (std::abs(cu) < 5.0 || std::abs(cv) < 5.0)
        return Tint::White;
    // Signed distances from the two diagonals through the corners.
    const double root5 = std::sqrt(5.0);
    const double fromFalling = (-cu + 2.0 * cv) / root5; // positive below the top-left to bottom-right line
    const double fromRising = (cu + 2.0 * cv) / root5; // positive below the bottom-left to top-right line
    const bool hoist = cu < 0.0;
    const bool upper = cv < 0.0;
    // The red saltire is counterchanged: broad white uppermost at the hoist, turning round the centre.
    double red = 0.0;
    double diagonal = 0.0;
    if (hoist == upper) {
        diagonal = fromFalling;
        red = hoist ? fromFalling : -fromFalling;
    } else {
        diagonal = fromRising;
        red = hoist ? fromRising : -fromRising;
    }
    if (red > 0.0 && red < 2.0)
        return Tint::Red;
    if (std::abs(diagonal) < 3.0)
        return Tint::White;
    return Tint::Blue;
}

QColor mix(const QColor& a, const QColor& b, double t)
{
    return QColor(int(std::lround(a.red() + (b.red() - a.red()) * t)),
        int(std::lround(a.green() + (b.green() - a.green()) * t)),
        int(std::lround(a.blue() + (b.blue() - a.blue()) * t)));
}

} // namespace

QImage drawImage()
{
    constexpr int width = 70;
    constexpr int height = 49;
    constexpr int samples = 4;
    const QColor blue(1, 33, 105), white(255, 255, 255), red(200, 16, 46);

    QList<QRgb> palette { blue.rgb(), white.rgb(), red.rgb() };
    for (int step = 1; step <= 5; ++step) {
        palette.append(mix(blue, white, step / 6.0).rgb());
        palette.append(mix(red, white, step / 6.0).rgb());
    }
    for (int step = 1; step <= 3; ++step)
        palette.append(mix(blue, red, step / 4.0).rgb());

    QImage image(width, height, QImage::Format_Indexed8);
    image.setColorTable(palette);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double r = 0.0, g = 0.0, b = 0.0;
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    const double u = (x + (sx + 0.5) / samples) * 60.0 / width;
                    const double v = (y + (sy + 0.5) / samples) * 30.0 / height;
                    const Tint tint = tintAt(u, v);
                    const QColor& c = tint == Tint::Blue ? blue : tint == Tint::White ? white : red;
                    r += c.red();
                    g += c.green();
                    b += c.blue();
                }
            }
            const double n = samples * samples;
            r /= n;
            g /= n;
            b /= n;
            int nearest = 0;
            double best = 1e18;
            for (int i = 0; i < palette.size(); ++i) {
                const double d = std::pow(qRed(palette[i]) - r, 2) + std::pow(qGreen(palette[i]) - g, 2)
                    + std::pow(qBlue(palette[i]) - b, 2);
                if (d < best) {
                    best = d;
                    nearest = i;
                }
            }
            image.setPixel(x, y, uint(nearest));
        }
    }
    return image;
}

// Bjøntegaard figures: monotone piecewise cubic Hermite interpolation on a log-rate axis,
// integrated exactly over the overlap of two curves.
#include <algorithm>
#include <cmath>
#include <utility>

#include "evaluer.h"

namespace {

int Sign(double v) {
    return (v > 0) - (v < 0);
}

// The slopes at the points: the weighted harmonic mean of the neighbouring secants where they
// agree in sign, 0 at a local extremum, and the shape-preserving three-point formula at the
// ends, so that the interpolant never overshoots the data.
std::vector<double> Slopes(const std::vector<double>& x, const std::vector<double>& y) {
    size_t n = x.size();
    std::vector<double> h(n - 1), secant(n - 1), slope(n);
    for (size_t k = 0; k + 1 < n; k++) {
        h[k] = x[k + 1] - x[k];
        secant[k] = (y[k + 1] - y[k]) / h[k];
    }
    if (n == 2) {
        slope[0] = slope[1] = secant[0];
        return slope;
    }
    for (size_t k = 1; k + 1 < n; k++) {
        double before = secant[k - 1], after = secant[k];
        if (Sign(before) != Sign(after) || before == 0 || after == 0) {
            slope[k] = 0;
        } else {
            double w1 = 2 * h[k] + h[k - 1], w2 = h[k] + 2 * h[k - 1];
            slope[k] = (w1 + w2) / (w1 / before + w2 / after);
        }
    }
    auto end = [](double h0, double h1, double m0, double m1) {
        double d = ((2 * h0 + h1) * m0 - h0 * m1) / (h0 + h1);
        if (Sign(d) != Sign(m0)) {
            return 0.0;
        }
        if (Sign(m0) != Sign(m1) && std::fabs(d) > 3 * std::fabs(m0)) {
            return 3 * m0;
        }
        return d;
    };
    slope[0] = end(h[0], h[1], secant[0], secant[1]);
    slope[n - 1] = end(h[n - 2], h[n - 3], secant[n - 2], secant[n - 3]);
    return slope;
}

// The points of a curve with usable coordinates, sorted on x, one point for each x.
void Clean(std::vector<double>* x, std::vector<double>* y) {
    std::vector<std::pair<double, double>> points;
    for (size_t i = 0; i < x->size(); i++) {
        if (std::isfinite((*x)[i]) && std::isfinite((*y)[i])) {
            points.push_back({(*x)[i], (*y)[i]});
        }
    }
    std::sort(points.begin(), points.end());
    x->clear();
    y->clear();
    for (const auto& p : points) {
        if (x->empty() || p.first > x->back()) {
            x->push_back(p.first);
            y->push_back(p.second);
        }
    }
}

// The mean difference of the test interpolant over the reference one on the overlap of their x.
double MeanDifference(std::vector<double> referenceX, std::vector<double> referenceY,
                      std::vector<double> testX, std::vector<double> testY) {
    Clean(&referenceX, &referenceY);
    Clean(&testX, &testY);
    if (referenceX.size() < 2 || testX.size() < 2) {
        return NAN;
    }
    double low = std::max(referenceX.front(), testX.front());
    double high = std::min(referenceX.back(), testX.back());
    if (!(high > low)) {
        return NAN;
    }
    return PchipMean(testX, testY, low, high) - PchipMean(referenceX, referenceY, low, high);
}

} // namespace

double PchipMean(const std::vector<double>& x, const std::vector<double>& y, double low,
                 double high) {
    std::vector<double> slope = Slopes(x, y);
    double total = 0;
    for (size_t k = 0; k + 1 < x.size(); k++) {
        double a = std::max(low, x[k]), b = std::min(high, x[k + 1]);
        if (!(b > a)) {
            continue;
        }
        // On this piece, with s = x - x[k]: y[k] + d0 s + c2 s^2 + c3 s^3, integrated exactly.
        double h = x[k + 1] - x[k];
        double secant = (y[k + 1] - y[k]) / h;
        double d0 = slope[k], d1 = slope[k + 1];
        double c2 = (3 * secant - 2 * d0 - d1) / h;
        double c3 = (d0 + d1 - 2 * secant) / (h * h);
        auto primitive = [&](double s) {
            return s * (y[k] + s * (d0 / 2 + s * (c2 / 3 + s * c3 / 4)));
        };
        total += primitive(b - x[k]) - primitive(a - x[k]);
    }
    return total / (high - low);
}

BdFigures Bjontegaard(const std::vector<double>& referenceBpp,
                      const std::vector<double>& referencePsnr, const std::vector<double>& testBpp,
                      const std::vector<double>& testPsnr) {
    auto logs = [](const std::vector<double>& bpp) {
        std::vector<double> out;
        for (double b : bpp) {
            out.push_back(b > 0 ? std::log10(b) : NAN);
        }
        return out;
    };
    std::vector<double> referenceLog = logs(referenceBpp), testLog = logs(testBpp);
    BdFigures figures;
    figures.psnr = MeanDifference(referenceLog, referencePsnr, testLog, testPsnr);
    double logRate = MeanDifference(referencePsnr, referenceLog, testPsnr, testLog);
    figures.rate = (std::pow(10.0, logRate) - 1) * 100;
    return figures;
}

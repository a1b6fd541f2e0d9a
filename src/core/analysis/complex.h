#pragma once

// Complex arithmetic used by the analyses: std::complex<double> plus the
// few named operations they use. Division follows the
// ordinary floating-point formula (no C99 Annex G infinity recovery), so a
// division by zero gives the infinities and NaNs of plain arithmetic.

#include <cmath>
#include <complex>

namespace velmor::analysis {

using Complex = std::complex<double>;

struct Polar {
    double modulus = 0;
    double argument = 0;  // radians, atan2(im, re)
};

inline Complex complexFromRect(double re, double im) {
    return {re, im};
}
inline Complex complexFromPolar(double modulus, double argumentRad) {
    return {modulus * std::cos(argumentRad), modulus * std::sin(argumentRad)};
}
inline Complex complexAdd(Complex a, Complex b) {
    return {a.real() + b.real(), a.imag() + b.imag()};
}
inline Complex complexSub(Complex a, Complex b) {
    return {a.real() - b.real(), a.imag() - b.imag()};
}
inline Complex complexMul(Complex a, Complex b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}
inline Complex complexDiv(Complex a, Complex b) {
    const double den = b.real() * b.real() + b.imag() * b.imag();
    return {(a.real() * b.real() + a.imag() * b.imag()) / den,
            (a.imag() * b.real() - a.real() * b.imag()) / den};
}
inline double complexAbs(Complex z) {
    return std::sqrt(z.real() * z.real() + z.imag() * z.imag());
}
inline double complexArg(Complex z) {
    return std::atan2(z.imag(), z.real());
}
inline Polar complexToPolar(Complex z) {
    return {complexAbs(z), complexArg(z)};
}

}  // namespace velmor::analysis

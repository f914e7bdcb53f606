// Geodesy and covariance helpers on WGS-84 coordinates.
#include "t01/geodesy.h"

#include <cmath>

// clang-format off
const int8_t GEOID_TAB[GEOID_ROWS][GEOID_COLS] = {
    {-30,-30,-30,-30,-30,-30,-30,-30,-30,-30,-30,-30,-30,-30,-30,-30,-30,-30,-30,-30,-30,-30,-30,-30,-30,-30,-30,-30,-30,-30,-30,-30,-30,-30,-30,-30},
    {-4,-1,1,4,4,6,5,4,2,-6,-15,-24,-33,-40,-48,-50,-53,-52,-53,-54,-55,-52,-48,-42,-38,-38,-29,-26,-26,-24,-23,-21,-19,-16,-12,-8},
    {16,16,17,21,20,26,26,22,16,10,-1,-16,-29,-36,-46,-55,-54,-59,-61,-60,-61,-55,-49,-44,-38,-31,-25,-16,-6,1,4,5,4,2,6,12},
    {16,19,25,30,35,35,33,30,27,10,-2,-14,-23,-30,-33,-29,-35,-43,-45,-43,-37,-32,-30,-26,-23,-22,-16,-10,-2,10,20,20,21,24,22,17},
    {25,26,34,39,45,45,38,39,28,13,-1,-15,-22,-22,-18,-15,-14,-10,-15,-18,-18,-16,-17,-15,-10,-10,-8,-2,6,14,13,3,3,10,20,27},
    {18,26,31,33,39,41,30,24,13,-2,-20,-32,-33,-27,-14,-2,5,20,21,6,1,-7,-12,-12,-12,-10,-7,-1,8,23,15,-2,-6,6,21,24},
    {22,27,34,29,14,15,15,7,-9,-25,-37,-39,-23,-14,15,33,34,45,46,22,5,-2,-8,-13,-10,-7,-4,1,9,32,16,4,-8,4,12,15},
    {17,23,21,8,-9,-10,-11,-20,-40,-47,-45,-25,5,23,45,58,57,63,51,27,10,0,-9,-11,-5,-2,-3,-1,9,35,20,-5,-6,-5,0,13},
    {12,13,-2,-14,-25,-32,-38,-60,-75,-63,-26,0,35,52,68,76,64,52,36,22,11,6,-1,-8,-10,-8,-11,-9,1,32,4,-18,-13,-9,4,14},
    {18,12,-13,-9,-28,-49,-62,-89,-102,-63,-9,33,58,73,74,63,50,32,22,16,17,13,1,-12,-23,-20,-14,-3,14,10,-15,-27,-18,3,12,20},
    {22,23,2,-3,-7,-36,-59,-90,-95,-63,-24,12,53,60,58,46,36,26,13,12,11,2,-11,-28,-38,-29,-10,3,1,-11,-41,-42,-16,3,17,33},
    {31,26,15,6,1,-29,-44,-61,-67,-59,-36,-11,21,39,49,39,22,10,5,10,7,-7,-23,-39,-47,-34,-9,-10,-20,-45,-48,-32,-9,17,25,31},
    {36,28,29,17,12,-20,-15,-40,-33,-34,-34,-28,7,29,43,20,4,-6,-7,-5,-8,-15,-28,-40,-42,-29,-22,-26,-32,-51,-40,-17,17,31,34,44},
    {52,48,35,40,33,-9,-28,-39,-48,-59,-50,-28,3,23,37,18,-1,-11,-12,-10,-13,-20,-31,-34,-21,-16,-26,-34,-33,-35,-26,2,33,59,52,51},
    {47,48,42,28,12,-10,-19,-33,-43,-42,-43,-29,-2,17,23,22,6,2,-8,8,8,1,-11,-19,-16,-18,-22,-35,-40,-26,-12,24,45,63,62,59},
    {47,41,21,18,14,7,-3,-22,-29,-32,-32,-26,-15,-2,13,17,19,6,2,9,17,10,13,1,-14,-30,-39,-46,-42,-21,6,29,49,65,60,57},
    {51,43,29,20,12,5,-2,-10,-14,-12,-10,-14,-12,-6,-2,3,6,4,2,2,1,-1,-3,-7,-14,-24,-27,-25,-19,3,24,37,47,60,61,58},
    {33,34,28,23,17,13,9,4,4,1,-2,-2,0,2,3,2,1,1,3,1,-2,-3,-3,-3,-1,3,1,5,9,11,19,27,31,34,33,34},
    {13,13,13,13,13,13,13,13,13,13,13,13,13,13,13,13,13,13,13,13,13,13,13,13,13,13,13,13,13,13,13,13,13,13,13,13},
};
// clang-format on

namespace {

constexpr double kDegPerRad = 180.0 / M_PI;
// On the ground 0.00015 rad is about 957 m (6378137 * 0.00015), which bounds how far north or
// south a cached matrix can be from the position it is used for.
constexpr double kJacobianStep = 0.00015;  // radians a cached matrix still serves

// Rounding can push an eigenvalue that should be 0 slightly negative, and std::sqrt would then
// return NaN. A NaN argument also fails the comparison and gives 0.
double sqrt_clamped(double x) { return x > 0 ? std::sqrt(x) : 0.0; }

}  // namespace

// The four corner weights in Set_GEO_height sum to 1, because the smooth steps of s and 1 - s do.
// At the centre of a cell each is 0.0625 * (9 - 6 + 1) = 0.25.
double geo_weight(double s, double t)
{
    const double st = s * t;
    return st * st * (9.0 - 6.0 * (s + t) + 4.0 * st);
}

void Set_GEO_height(const double pos[2], double* height)
{
    double lat = pos[0] * kDegPerRad;
    double lon = pos[1] * kDegPerRad;
    // This must come before the casts to int, since fmod of an infinite longitude is NaN and
    // converting NaN to int is undefined. An infinite latitude passes and is clamped to a pole.
    if (std::isnan(lat) || !std::isfinite(lon)) {
        *height = GEOID_FALLBACK;
        return;
    }
    lat = lat < -90.0 ? -90.0 : (lat > 90.0 ? 90.0 : lat);
    lon = std::fmod(lon, 360.0);
    // fmod keeps the sign of its first argument, so -30 stays -30 and becomes 330 here, which is
    // column 33.
    if (lon < 0) lon += 360.0;
    // Shifts the south pole to row 0: latitude 45 gives 13.5, so row 13 with fraction 0.5.
    const double y = lat / 10.0 + 9.0;
    const double x = lon / 10.0;
    int row = static_cast<int>(y);
    int col = static_cast<int>(x);
    if (row > GEOID_ROWS - 1) row = GEOID_ROWS - 1;
    if (col > GEOID_COLS - 1) col = GEOID_COLS - 1;  // 360 - tiny rounds up to 36
    // Taken after the column is limited, so a longitude rounded up to 360 has u = 1 in column 35
    // and all its weight falls on column 0, the same meridian.
    const double v = y - row, u = x - col;
    // At the north pole row is already the last one. Repeating it keeps the index inside the
    // table, and v = 0 gives the repeated row no weight.
    const int row1 = row < GEOID_ROWS - 1 ? row + 1 : row;
    // Column 35 blends with column 0, so the surface has no seam at the 0/360 meridian.
    const int col1 = (col + 1) % GEOID_COLS;
    *height = geo_weight(u, v) * GEOID_TAB[row1][col1] + geo_weight(1 - u, v) * GEOID_TAB[row1][col] +
              geo_weight(1 - u, 1 - v) * GEOID_TAB[row][col] + geo_weight(u, 1 - v) * GEOID_TAB[row][col1];
}

float sd_get_geoid_separation(double latitude, double longitude)
{
    const double pos[2] = {latitude, longitude};
    double h = 0;
    Set_GEO_height(pos, &h);
    return static_cast<float>(h);
}

void conv_lla_ecef(double latitude, double longitude, double height, double xyz[3])
{
    const double s = std::sin(latitude);
    // Radius of curvature in the prime vertical: WGS84_A at the equator, growing towards the
    // poles.
    const double n = WGS84_A / std::sqrt(1.0 - WGS84_E2 * s * s);
    const double c = std::cos(latitude);
    xyz[0] = (n + height) * c * std::cos(longitude);
    xyz[1] = (n + height) * c * std::sin(longitude);
    // The ellipsoid is flattened, so the z term scales n by 1 - e^2 while the height is added
    // unscaled.
    xyz[2] = (n * WGS84_ONE_MINUS_E2 + height) * s;
}

void st_form_jacobian(double latitude, double longitude, double out[9], st_jacobian_cache* cache)
{
    // The comparison is with the position the matrix was formed at, not the last one asked for, so
    // slow drift cannot build up: with steps of 0.0001 rad the first reuses the matrix and the
    // second, at 0.0002, forms it again. A NaN coordinate fails the test and also forms it again.
    const bool fresh = cache && cache->valid && std::fabs(latitude - cache->latitude) <= kJacobianStep &&
                       std::fabs(longitude - cache->longitude) <= kJacobianStep;
    if (!fresh) {
        const double sp = std::sin(latitude), cp = std::cos(latitude);
        const double sl = std::sin(longitude), cl = std::cos(longitude);
        // The rows are orthonormal, so the transpose is the inverse rotation. At latitude and
        // longitude 0, east is (0, 1, 0), north (0, 0, 1) and up (1, 0, 0).
        const double m[9] = {-sl, cl, 0.0, -sp * cl, -sp * sl, cp, cp * cl, cp * sl, sp};
        if (!cache) {
            for (int i = 0; i < 9; ++i) out[i] = m[i];
            return;
        }
        for (int i = 0; i < 9; ++i) cache->matrix[i] = m[i];
        cache->latitude = latitude;
        cache->longitude = longitude;
        cache->valid = 1;
    }
    for (int i = 0; i < 9; ++i) out[i] = cache->matrix[i];
}

void st_mat_rotate_cov(const double R[9], const double P[9], double out[9])
{
    // R P is completed here before out is written, so out may be the same array as P. It must not
    // be R, which the second pass still reads.
    double rp[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) rp[3 * i + j] = R[3 * i] * P[j] + R[3 * i + 1] * P[3 + j] + R[3 * i + 2] * P[6 + j];
    // Only the upper triangle is computed and then mirrored, which makes the result exactly
    // symmetric but relies on P being symmetric.
    for (int i = 0; i < 3; ++i)
        for (int j = i; j < 3; ++j) {
            out[3 * i + j] = rp[3 * i] * R[3 * j] + rp[3 * i + 1] * R[3 * j + 1] + rp[3 * i + 2] * R[3 * j + 2];
            out[3 * j + i] = out[3 * i + j];
        }
}

void st_mat_hz_error_ellipse(const double cov[9], double* orientation, double* semi_major, double* semi_minor)
{
    const double cee = cov[0], cnn = cov[4], cen = cov[1];
    const double d = cee - cnn;
    // Half the gap between the two eigenvalues of the east-north block, which are g + f and g - f.
    // With cee = 4, cnn = 1 and cen = 0, f = 1.5 and g = 2.5, giving semi-axes 2 and 1 and an
    // orientation of pi/2, due east.
    const double f = 0.5 * std::sqrt(d * d + 4.0 * cen * cen);
    const double g = 0.5 * (cee + cnn);
    *semi_major = sqrt_clamped(g + f);
    *semi_minor = sqrt_clamped(g - f);
    // Azimuth of the major axis from north, by the half angle: the same as
    // the direction of the eigenvector (-cen, cee - (g + f)), but defined
    // when the cross term is 0 (its sign then does not turn east into north).
    double theta = 0.5 * std::atan2(2.0 * cen, cnn - cee);
    // Half of atan2 lies within -pi/2 to pi/2. An axis has no direction, so adding pi names the
    // same line; the + 0.0 below turns a negative zero into plain zero.
    if (theta < 0) theta += M_PI;
    *orientation = theta + 0.0;
}

// NaN fails both comparisons and gives 0, as do both zeros.
int SIGN_F(float x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }
int SIGN_D(double x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }
double sqr_with_sign(double x) { return x * std::fabs(x); }
// Negating first keeps the root real; this undoes sqr_with_sign, for example -9 to -3.
double sqrt_with_sign(double x) { return x < 0 ? -std::sqrt(-x) : std::sqrt(x); }
float st_fabsf(float x) { return std::fabs(x); }
float fsqrt(float x) { return std::sqrt(x); }

double compute_radius(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

double compd_range(const double a[3], const double b[3])
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return compute_radius(d);
}

void exp2_d(double* x, int k) { *x = std::ldexp(*x, k); }
void exp2_f(float* x, int k) { *x = std::ldexp(*x, k); }

// Splits x into m 2^(3q) with m in [0.5, 4), seeds the root of m from a short
// table and refines it with Newton steps c = (2c^3 + m) / (3c^2).
double cuberoot(double x)
{
    // Positive infinity is returned unchanged; zero, negative numbers and NaN give 0.
    if (!(x > 0) || !std::isfinite(x)) return x > 0 ? x : 0.0;
    int e = 0;
    const double mant = std::frexp(x, &e);  // [0.5, 1)
    int r = e % 3;
    // The remainder takes the sign of e, so it is brought into 0..2 to index seeds and to make e -
    // r divisible by 3: e = -1 gives r = 2 and q = -1.
    if (r < 0) r += 3;
    const double m = std::ldexp(mant, r);  // [0.5, 4)
    const int q = (e - r) / 3;
    static constexpr double seeds[3][2] = {{0.84, 0.94}, {1.06, 1.19}, {1.33, 1.49}};
    // The row follows r and the column splits the mantissa at sqrt(1/2), which keeps each seed
    // within about 6 percent of the root.
    double c = seeds[r][mant < 0.7071067811865476 ? 0 : 1];
    // Each step roughly squares the relative error, so four steps take 6 percent below double
    // precision without a convergence test. For x = 1000, m = 1.953125 and q = 3; c settles at
    // 1.25, and 1.25 * 2^3 = 10.
    for (int i = 0; i < 4; ++i) c = (2.0 * c * c * c + m) / (3.0 * c * c);
    return std::ldexp(c, q);
}

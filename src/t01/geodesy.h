// Geodesy and covariance helpers on WGS-84 coordinates: the geoid separation
// from a coarse built-in grid, latitude/longitude/height to earth-centred
// coordinates, the rotation between earth-centred and local east-north-up
// axes, the rotation of a covariance and the horizontal error ellipse.
// Matrices are 3x3, row-major, as double[9].
#pragma once

#include <cstdint>

// Geoid heights in metres: row r is latitude -90 + 10 r degrees, column c is
// longitude 10 c degrees east.
constexpr int GEOID_ROWS = 19, GEOID_COLS = 36;
extern const int8_t GEOID_TAB[GEOID_ROWS][GEOID_COLS];
// Separation given for a position that has no place on the grid (NaN).
constexpr float GEOID_FALLBACK = 0.0f;

constexpr double WGS84_A = 6378137.0;                  // semi-major axis, metres
constexpr double WGS84_E2 = 0.00669437999013;          // first eccentricity squared
constexpr double WGS84_ONE_MINUS_E2 = 0.99330562000987;

// Weight of a grid corner at fractions (s, t) from the opposite corner: the
// product of the smooth steps 3s^2 - 2s^3 and 3t^2 - 2t^3.
double geo_weight(double s, double t);
// Geoid separation at pos = {latitude, longitude} in radians, blended from
// the four surrounding grid nodes. Latitudes beyond the poles are clamped,
// longitudes of any size wrap; a NaN coordinate gives GEOID_FALLBACK.
void Set_GEO_height(const double pos[2], double* height);
float sd_get_geoid_separation(double latitude, double longitude);

// Earth-centred X, Y, Z in metres of a latitude and longitude in radians and
// a height above the ellipsoid in metres.
void conv_lla_ecef(double latitude, double longitude, double height, double xyz[3]);

// The last earth-centred to east-north-up matrix formed, for the position it
// was formed at. A zeroed cache holds none.
struct st_jacobian_cache {
    uint8_t valid;
    double latitude, longitude;  // radians
    double matrix[9];
};
// Rotation from earth-centred to east-north-up axes at a latitude and
// longitude in radians (rows east, north, up). With a cache, the matrix is
// formed again only when the position moved by more than 0.00015 rad in
// latitude or longitude since it was formed; null forms it every time.
void st_form_jacobian(double latitude, double longitude, double out[9], st_jacobian_cache* cache);
// out = R P R^T; the lower triangle copies the upper one.
void st_mat_rotate_cov(const double R[9], const double P[9], double out[9]);
// Horizontal error ellipse of an east-north-up covariance: orientation of
// the major axis from north in radians, within 0 to pi; semi-axes in the covariance's units (square roots
// of its eigenvalues, clamped at 0).
void st_mat_hz_error_ellipse(const double cov[9], double* orientation, double* semi_major, double* semi_minor);

// Small scalar helpers.
int SIGN_F(float x);     // -1, 0 or 1
int SIGN_D(double x);    // -1, 0 or 1
double sqr_with_sign(double x);   // x |x|
double sqrt_with_sign(double x);  // sqrt(|x|) with the sign of x
float st_fabsf(float x);
float fsqrt(float x);
double compute_radius(const double v[3]);                 // length of a 3-vector
double compd_range(const double a[3], const double b[3]);  // distance between two points
void exp2_d(double* x, int k);  // x * 2^k in place
void exp2_f(float* x, int k);
double cuberoot(double x);  // 0 for x <= 0

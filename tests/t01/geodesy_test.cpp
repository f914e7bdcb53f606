// Geodesy and covariance helpers: the geoid grid and its blend, earth-centred
// coordinates, the east-north-up rotation and its cache, covariance rotation,
// the error ellipse and the scalar helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "t01/geodesy.h"

namespace {

// The functions under test take radians, while the test tables are written in degrees.
constexpr double kDeg = M_PI / 180.0;

TEST(Geoid, NodesAndBlendsOfTheGrid)
{
    // A smooth step is 0.5 at the middle of a cell, so a midpoint is the plain mean of its
    // corners. Longitude 355 on the equator lies midway between 20 at 350 and 18 at 0, which gives
    // 19.
    struct Row {
        double lat, lon;  // degrees
        float metres;
    } const rows[] = {
        {0, 0, 18},      {90, 0, 13},     {90, 123.4, 13}, {-90, 77, -30},  {5, 5, 18.75},
        {0, -10, 20},    {0, 350, 20},    {40, 10, 48},    {-80, 340, -12}, {0, 355, 19},
        // beyond the grid: latitudes clamp, longitudes wrap
        {100, 0, 13},    {-135, 0, -30},  {0, 370, 12},    {0, -370, 20},   {0, 720, 18},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.lat) + "," + std::to_string(r.lon));
        // The degree to radian conversion can land a hair off a node and the result is a float, so
        // an exact comparison would be too strict.
        EXPECT_NEAR(sd_get_geoid_separation(r.lat * kDeg, r.lon * kDeg), r.metres, 1e-4);
    }
    // Between nodes every value lies within the four corners.
    for (double lat = -89.5; lat < 90; lat += 7.3)
        for (double lon = -179; lon < 540; lon += 11.7) {
            // Steps of 7.3 and 11.7 degrees sample many different places within the cells, and
            // longitudes beyond 360 take the sweep through the wrap as well.
            const float h = sd_get_geoid_separation(lat * kDeg, lon * kDeg);
            EXPECT_GE(h, -102.0f);
            EXPECT_LE(h, 76.0f);
        }
}

TEST(Geoid, PositionsOffTheGridGiveTheFallback)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(sd_get_geoid_separation(nan, 0), GEOID_FALLBACK);
    EXPECT_EQ(sd_get_geoid_separation(0, nan), GEOID_FALLBACK);
    // An infinite longitude has no remainder to wrap to, so it gives the fallback, whereas an
    // infinite latitude can still be clamped.
    EXPECT_EQ(sd_get_geoid_separation(0, inf), GEOID_FALLBACK);
    EXPECT_EQ(sd_get_geoid_separation(inf, 0), 13.0f);  // clamped to the pole
    // 1e300 is finite and must be wrapped, though it is far beyond the range of any integer type.
    // Which cell it lands in carries no meaning, so only the range of the result is checked.
    const float far = sd_get_geoid_separation(0, 1e300);
    EXPECT_TRUE(far >= -102 && far <= 76) << far;
}

TEST(Geoid, WeightIsTheProductOfSmoothSteps)
{
    // 3s^2 - 2s^3 runs from 0 to 1 with zero slope at both ends, so neighbouring cells join
    // without a kink. For s = 0.25 it gives 0.1875 - 0.03125 = 0.15625.
    auto step = [](double s) { return 3 * s * s - 2 * s * s * s; };
    for (double s : {0.0, 0.25, 0.5, 0.9, 1.0})
        for (double t : {0.0, 0.3, 0.5, 1.0}) EXPECT_NEAR(geo_weight(s, t), step(s) * step(t), 1e-14);
}

TEST(Geodesy, EarthCentredCoordinatesOfSimplePoints)
{
    // At the pole the normal radius is a / sqrt(1 - e2) and z is that times (1 - e2), which leaves
    // a * sqrt(1 - e2).
    const double b = WGS84_A * std::sqrt(WGS84_ONE_MINUS_E2);  // polar radius
    struct Row {
        double lat, lon, h;
        double x, y, z;
    } const rows[] = {
        {0, 0, 0, WGS84_A, 0, 0},
        {0, 90, 0, 0, WGS84_A, 0},
        {0, 180, 100, -(WGS84_A + 100), 0, 0},
        {90, 0, 0, 0, 0, b},
        {-90, 45, 10, 0, 0, -(b + 10)},
    };
    for (const Row& r : rows) {
        double xyz[3];
        conv_lla_ecef(r.lat * kDeg, r.lon * kDeg, r.h, xyz);
        // cos(90 degrees) comes out near 6e-17 rather than 0. Times the earth radius that is still
        // well below the micrometre allowed here.
        EXPECT_NEAR(xyz[0], r.x, 1e-6);
        EXPECT_NEAR(xyz[1], r.y, 1e-6);
        EXPECT_NEAR(xyz[2], r.z, 1e-6);
    }
}

TEST(Geodesy, JacobianRowsAreEastNorthUp)
{
    double m[9];
    st_form_jacobian(0, 0, m, nullptr);
    // The matrix is stored row by row: east, north, up. At latitude 0, longitude 0, east is +y,
    // north is +z and up is +x.
    const double at_origin[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], at_origin[i], 1e-15) << i;
    // Longitudes past 90 degrees, and given as 0 to 360, face the right way.
    for (double lon : {135.0, 225.0, -135.0, 300.0}) {
        st_form_jacobian(10 * kDeg, lon * kDeg, m, nullptr);
        // At 135 degrees both the sine term and the cosine term of the east row are negative, so a
        // longitude folded into a half circle would show up as a wrong sign.
        EXPECT_NEAR(m[0], -std::sin(lon * kDeg), 1e-15) << lon;
        EXPECT_NEAR(m[1], std::cos(lon * kDeg), 1e-15) << lon;
        EXPECT_NEAR(m[6], std::cos(10 * kDeg) * std::cos(lon * kDeg), 1e-15) << lon;
    }
}

TEST(Geodesy, JacobianCacheServesNearbyPositionsAndKnowsWhenItIsEmpty)
{
    // The first position asked for is only 0.0001 rad from the zeroed one, near enough for a hit,
    // so the valid flag alone keeps the all-zero matrix from being returned.
    st_jacobian_cache cache{};
    double a[9], b[9], fresh[9];
    // A zeroed cache holds no matrix, even for the position 0, 0.
    st_form_jacobian(0.0, 0.0001, a, &cache);
    st_form_jacobian(0.0, 0.0001, fresh, nullptr);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(a[i], fresh[i]);
    EXPECT_EQ(cache.valid, 1);
    // 0.0001 rad away: the cached matrix comes back unchanged.
    st_form_jacobian(0.0001, 0.0002, b, &cache);
    // The latitude differs from the cached one, so a newly formed matrix would not be bit for bit
    // equal. Exact equality therefore proves reuse.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(b[i], a[i]);
    // 0.0002 rad away: formed again.
    st_form_jacobian(0.0003, 0.0001, b, &cache);
    st_form_jacobian(0.0003, 0.0001, fresh, nullptr);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(b[i], fresh[i]);
    // A miss stores the new position along with its matrix, and later calls are measured against
    // that.
    EXPECT_EQ(cache.latitude, 0.0003);
    // A NaN position is never served from the cache.
    st_form_jacobian(std::nan(""), 0.0001, b, &cache);
    // Element 3 depends on the latitude, while the east row does not and would stay finite.
    // Comparisons with NaN are false, so a check that only looks for too large a difference would
    // wrongly report a hit.
    EXPECT_TRUE(std::isnan(b[3]));
}

TEST(Geodesy, CovarianceRotationIsRPRtAndSymmetric)
{
    const double rz[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};  // 90 degrees about z
    const double p[9] = {1, 0.5, 0, 0.5, 4, 0, 0, 0, 9};
    double out[9];
    st_mat_rotate_cov(rz, p, out);
    // The quarter turn swaps the x and y variances, 1 and 4, and flips the sign of their
    // covariance. The z variance stays as it was.
    const double want[9] = {4, -0.5, 0, -0.5, 1, 0, 0, 0, 9};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(out[i], want[i], 1e-15) << i;
}

TEST(Geodesy, HorizontalErrorEllipse)
{
    // Orientation runs clockwise from north in radians. With variances 2, 2 and covariance 1 the
    // eigenvalues are 3 and 1, so the axes are sqrt(3) and 1 at 45 degrees. The -0.0 rows matter
    // because atan2 tells the two zeros apart and could return -pi instead of pi.
    struct Row {
        double cee, cnn, cen;
        double major, minor, orientation;
    } const rows[] = {
        {4, 1, 0, 2, 1, M_PI / 2},  // major axis east
        {4, 1, -0.0, 2, 1, M_PI / 2},
        {1, 4, 0, 2, 1, 0},  // major axis north
        {1, 4, -0.0, 2, 1, 0},
        {2, 2, 1, std::sqrt(3.0), 1, M_PI / 4},
        {2, 2, -1, std::sqrt(3.0), 1, 3 * M_PI / 4},
        // rank one: g - f comes out a hair below 0 and is taken as 0
        {0.0938595867742349 * 0.0938595867742349, 0.02834747652200631 * 0.02834747652200631,
         0.0938595867742349 * 0.02834747652200631, std::hypot(0.0938595867742349, 0.02834747652200631), 0, -1},
    };
    for (const Row& r : rows) {
        const double cov[9] = {r.cee, r.cen, 0, r.cen, r.cnn, 0, 0, 0, 1};
        // No valid result is -9, so an output left unwritten fails the checks below.
        double o = -9, major = -9, minor = -9;
        st_mat_hz_error_ellipse(cov, &o, &major, &minor);
        EXPECT_NEAR(major, r.major, 1e-12);
        EXPECT_EQ(minor, r.minor) << "no NaN from a tiny negative difference";
        // A negative expected orientation marks a row whose angle is checked only for its range.
        if (r.orientation >= 0) {
            EXPECT_NEAR(o, r.orientation, 1e-12);
        }
        EXPECT_TRUE(o >= 0 && o <= M_PI) << o;
    }
}

TEST(Geodesy, ScalarHelpers)
{
    EXPECT_EQ(SIGN_F(-2.5f), -1);
    EXPECT_EQ(SIGN_F(0.0f), 0);
    // 1e-300 would become 0 as a float, so this also shows that the argument is not narrowed.
    EXPECT_EQ(SIGN_D(1e-300), 1);
    EXPECT_EQ(sqr_with_sign(-3), -9);
    EXPECT_EQ(sqr_with_sign(3), 9);
    EXPECT_EQ(sqrt_with_sign(-9), -3);
    EXPECT_EQ(sqrt_with_sign(16), 4);
    EXPECT_EQ(st_fabsf(-1.5f), 1.5f);
    EXPECT_EQ(fsqrt(2.25f), 1.5f);
    const double a[3] = {1, 2, 2}, b[3] = {4, 6, 2};
    EXPECT_EQ(compute_radius(a), 3);
    // The difference is (3, 4, 0), hence 5.
    EXPECT_EQ(compd_range(a, b), 5);
    double d = 3;
    // The value is scaled in place by a power of two, 3 * 2^-2 = 0.75, which is exact in binary
    // and allows EXPECT_EQ.
    exp2_d(&d, -2);
    EXPECT_EQ(d, 0.75);
    float f = 3;
    exp2_f(&f, 4);
    EXPECT_EQ(f, 48);
}

TEST(Geodesy, CubeRoot)
{
    // The inputs span more than thirty decades, so the tolerance is relative to the root.
    for (double x : {27.0, 0.001, 1.0, 2.0, 0.5, 0.3, 1e-20, 7.5e12, 123456.789})
        EXPECT_NEAR(cuberoot(x), std::cbrt(x), 1e-12 * std::cbrt(x)) << x;
    EXPECT_EQ(cuberoot(0), 0);
    // Negative input gives 0, not the real root -2.
    EXPECT_EQ(cuberoot(-8), 0);
    EXPECT_EQ(cuberoot(std::nan("")), 0);
}

}  // namespace

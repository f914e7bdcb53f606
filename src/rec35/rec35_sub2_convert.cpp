// Record 35 subtype 2 to DAT record 29 and back, and geometry on a position
// solution.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "rec35/rec35_convert.h"
#include "rec35/rec35_isc.h"
#include "t01/dat_access.h"
#include "t01/library_note.h"

using namespace g17;

namespace {

// Position records are turned into DAT record 29 and back, and covariances, Cartesian coordinates
// and baseline vectors are derived from a position solution. Writing starts from the master
// position and fills the body block by block; reading sizes a record first and then fills one
// position marked as master. Angles stay in degrees in both records and become radians only for
// the geometry helpers.
constexpr double kRadPerDeg = 0.017453292519943295;
// One length byte, a 2-byte week, a 4-byte time and eight single bytes make 15.
constexpr uint8_t kHeadLength = 15;   // bytes 0 to 14
// The length byte, six 8-byte and eleven 4-byte values: 1 + 48 + 44 = 93.
constexpr uint8_t kBlockLength = 93;  // bytes 15 to 107
// Length, flags, a 4-byte age and the f2 count byte: 1 + 1 + 4 + 1 = 7.
constexpr uint8_t kOptLength = 7;     // the block of fix kinds 3 to 6, without its f2 parts
constexpr uint32_t kMaster = 1u << 0;
constexpr uint32_t kVelocityValid = 1u << 1;

bool has_correction_block(uint8_t fix_kind) { return fix_kind >= 3 && fix_kind <= 6; }

}  // namespace

// Returns the first position with flag bit 0 set. Both outputs are optional and are reset before
// the search, so they hold null and -1 after a failure: 17 for a null record, 15 when no position
// is marked. *master points into the record's own array and is valid only as long as that array is
// not moved or freed.
uint8_t from_rec35_sub2_get_master_position(const rec35_sub2* rec, const rec35_sub2_position_t** master,
                                            int64_t* index, uint8_t* err)
{
    *err = 0;
    if (master) *master = nullptr;
    if (index) *index = -1;
    if (!rec) return *err = 17;
    const auto* pos = rec35_items<const rec35_sub2_position_t>(rec->pos);
    for (int64_t i = 0; i < rec35_in_use(rec->pos); ++i) {
        if (!(pos[i].flags & kMaster)) continue;
        if (master) *master = &pos[i];
        if (index) *index = i;
        return *err;
    }
    return *err = 15;
}

uint8_t convert_rec35_sub2_to_rec29(const rec35_sub2* rec, dat_rec29_t* rec29, uint8_t* err)
{
    const rec35_sub2_position_t* m = nullptr;
    // This call also clears *err and rejects a null rec, so neither is done again here.
    if (from_rec35_sub2_get_master_position(rec, &m, nullptr, err)) return *err;
    if (!rec29) return *err = 17;
    uint8_t* d = rec29->body;
    // Satellites beyond the capacity of record 29 are dropped, and the count byte, the list and
    // its length below all use the capped number.
    const int s = static_cast<int>(std::min<int64_t>(rec35_in_use(m->svs), DAT_REC29_MAX_SV));
    const uint8_t kind = static_cast<uint8_t>(m->fixType);
    d[R29_HEAD_LEN] = kHeadLength;
    dat_put_u2(d + R29_WEEK, static_cast<uint16_t>(rec->hdr.week));
    dat_put_u4(d + R29_TIME, rec->hdr.time);
    d[R29_B7] = (m->flags >> 1) & 1;
    d[R29_NLIST] = static_cast<uint8_t>(s);
    // Saturates at 255, because a plain cast would turn 256 into 0.
    d[R29_NUSED] = static_cast<uint8_t>(std::min<uint32_t>(m->numSVsUsed, UINT8_MAX));
    d[R29_B10] = static_cast<uint8_t>(m->raimInfo);
    // Bit 0x10 announces the clock-system list and bit 0x20 carries flag bit 2 of the position;
    // the reverse conversion tests both.
    d[R29_FLAGS] = (m->flags & 0x04) ? 0x34 : 0x14;  // the clock-system list always follows
    d[R29_B12] = static_cast<uint8_t>(m->fixMode);
    d[R29_SOLUTION] = kind;
    d[R29_B14] = static_cast<uint8_t>(m->fixInfo);
    d[R29_BLOCK_LEN] = kBlockLength;
    const bool moving = m->valid & kVelocityValid;
    // Velocities not marked valid are written as 0. The six doubles go out back to back, so their
    // order here is the layout of the block.
    const double fixed[6] = {m->latPos, m->lonPos, m->hgtPos, moving ? m->latVel : 0.0, moving ? m->lonVel : 0.0,
                             moving ? m->hgtVel : 0.0};
    for (int i = 0; i < 6; ++i) dat_put_r8(d + R29_LAT + 8 * i, fixed[i]);
    double pdop = 0;
    from_rec35_sub2_position_calc_pdop(m, &pdop);
    // The order is again the byte layout. The last value is a variance, so the unit standard
    // deviation is squared: 1.5 is stored as 2.25, and the reader takes the root.
    const double floats[11] = {rec->clk.clkOffset, rec->clk.clkDrift, pdop,
                               m->hdop,            m->vdop,           m->tdop,
                               m->poscov.sigmaN,   m->poscov.sigmaE,  m->poscov.sigmaU,
                               m->rms,             m->unitStandardDeviation * m->unitStandardDeviation};
    for (int i = 0; i < 11; ++i) dat_put_r4(d + R29_CLOCK + 4 * i, static_cast<float>(floats[i]));
    // Only fix kinds 3 to 6 have the correction block; for the others a length of 0 marks it
    // absent.
    if (has_correction_block(kind)) {
        d[R29_OPT_LEN] = kOptLength;
        d[R29_OPT_FLAGS] = (m->flags >> 4) & 0x03;
        dat_put_r4(d + R29_OPT_AGE, static_cast<float>(m->corrAge));
        d[R29_OPT_F2] = 0;
    } else {
        d[R29_OPT_LEN] = 0;
    }
    d[R29_CLK_LEN] = 0;
    rec35_put_isc<rec35_sub2_system_t>(d + R29_ISC, rec->clk.referenceSystem, rec->clk.system);
    const auto* svs = rec35_items<const rec35_sub2_sv_t>(m->svs);
    for (int k = 0; k < s; ++k) {
        uint8_t* e = d + R29_LIST + 3 * k;
        e[0] = static_cast<uint8_t>(svs[k].svId);
        e[1] = static_cast<uint8_t>(svs[k].rt_sattype);
        e[2] = static_cast<uint8_t>(svs[k].flags);
    }
    // The length counts its own byte too: 12 satellites of 3 bytes give 37.
    d[R29_LIST_LEN] = static_cast<uint8_t>(3 * s + 1);
    return *err;
}

uint8_t convert_rec29_to_rec35_sub2(const dat_rec29_t* rec29, rec35_sub2** rec, uint8_t* err)
{
    *err = 0;
    if (!rec29 || !rec) return *err = 17;
    const uint8_t* d = rec29->body;
    const bool has_isc = d[R29_FLAGS] & 0x10;
    const int m = rec35_isc_count(d + R29_ISC, has_isc);
    const int s = std::min<int>(d[R29_NLIST], DAT_REC29_MAX_SV);
    // Sizing sets capacity only and leaves every `elements` alone, so the counts have to be set
    // explicitly below; otherwise a reused record would keep those of its previous content.
    if (reallocate_rec35_sub2(rec, has_isc ? m : 1, 1, 0, s, 0, 0, err)) {
        library_note("Error %d in reallocate_rec35_sub2().\n", *err);
        return *err;
    }
    rec35_sub2* r = *rec;
    r->hdr.week = dat_u2(d + R29_WEEK);
    r->hdr.time = dat_u4(d + R29_TIME);
    // The receiver clock stands in every record 29; the system list only
    // where its flag says so.
    r->clk.referenceSystem = has_isc ? d[R29_ISC + ISC_REF] : 0;
    r->clk.clkOffset = dat_r4(d + R29_CLOCK);
    r->clk.clkDrift = dat_r4(d + R29_DRIFT);
    rec35_get_isc<rec35_sub2_system_t>(d + R29_ISC, m, r->clk.system);

    const uint8_t kind = d[R29_SOLUTION];
    const bool corrected = has_correction_block(kind);
    // One position was requested above, so the first item exists, and nothing is resized
    // afterwards that could move it.
    rec35_sub2_position_t& p = *rec35_items<rec35_sub2_position_t>(r->pos);
    p.valid = kVelocityValid;
    // Rebuilds the flags from three places. With R29_B7 set, 0x20 set and correction flags of 2,
    // the result is 1 + 2 + 4 + 0x20 = 0x27.
    p.flags = kMaster | (d[R29_B7] ? 0x02u : 0u) | ((d[R29_FLAGS] & 0x20) ? 0x04u : 0u) |
              (corrected ? static_cast<uint32_t>(d[R29_OPT_FLAGS] & 0x03) << 4 : 0u);
    p.fixType = kind;
    p.fixMode = d[R29_B12];
    p.fixInfo = d[R29_B14];
    p.antennaNumber = 0;
    p.raimInfo = d[R29_B10];
    // Record 29 gives no reference point, so zeros stand here and the functions that use the
    // reference cannot give a meaningful result for this position.
    p.latRef = p.lonRef = p.hgtRef = 0;
    p.latPos = dat_r8(d + R29_LAT);
    p.lonPos = dat_r8(d + R29_LON);
    p.hgtPos = dat_r8(d + R29_HEIGHT);
    p.latVel = dat_r8(d + R29_VEL);
    p.lonVel = dat_r8(d + R29_VEL + 8);
    p.hgtVel = dat_r8(d + R29_VEL + 16);
    // Only the three sigmas are available, in the order N, E, U; the cross terms become 0.
    p.poscov = {dat_r4(d + R29_SIGMAS), dat_r4(d + R29_SIGMAS + 4), dat_r4(d + R29_SIGMAS + 8), 0, 0, 0};
    p.velcov.elements = 0;
    p.hdop = dat_r4(d + R29_DOPS);
    p.vdop = dat_r4(d + R29_DOPS + 4);
    p.tdop = dat_r4(d + R29_DOPS + 8);
    p.rms = dat_r4(d + R29_RMS);
    const double variance = dat_r4(d + R29_VARIANCE);
    // The test keeps a negative or NaN variance away from the square root and yields 0 instead.
    p.unitStandardDeviation = variance > 0 ? std::sqrt(variance) : 0.0;
    p.corrAge = corrected ? dat_r4(d + R29_OPT_AGE) : 0.0;
    p.numSVsUsed = d[R29_NUSED];
    auto* svs = rec35_items<rec35_sub2_sv_t>(p.svs);
    for (int k = 0; k < s; ++k) {
        const uint8_t* e = d + R29_LIST + 3 * k;
        svs[k] = {e[0], e[1], e[2]};
    }
    p.svs.elements = s;
    p.att.elements = 0;
    r->pos.elements = 1;
    r->geoid = {};
    r->insData.elements = 0;
    return *err;
}

// Builds the symmetric 3x3 matrix in the order E, N, U, although the struct lists N first. Sigmas
// are squared, and cross terms are squared with their sign kept: a sigmaEN of -0.5 gives -0.25.
// All input is read into a local array before out is written.
void from_rec35_sub2_covariance_calc_covENU(const rec35_sub2_ENU_covariance_t* c, double out[9])
{
    const double en = sqr_with_sign(c->sigmaEN), eu = sqr_with_sign(c->sigmaEU), nu = sqr_with_sign(c->sigmaNU);
    const double m[9] = {c->sigmaE * c->sigmaE, en, eu, en, c->sigmaN * c->sigmaN, nu, eu, nu, c->sigmaU * c->sigmaU};
    std::copy(m, m + 9, out);
}

void from_rec35_sub2_covariance_calc_horz_error_ellipse(const rec35_sub2_ENU_covariance_t* cov, double* semi_major,
                                                        double* semi_minor, double* orientation)
{
    double enu[9];
    from_rec35_sub2_covariance_calc_covENU(cov, enu);
    // The helper takes the orientation before the two axes, unlike this function's own parameter
    // list.
    st_mat_hz_error_ellipse(enu, orientation, semi_major, semi_minor);
}

void from_rec35_sub2_calc_covXYZ_efficiently(const rec35_sub2_position_t* pos, const rec35_sub2_ENU_covariance_t* cov,
                                             double out[9], st_jacobian_cache* cache)
{
    double j[9], jt[9], enu[9];
    st_form_jacobian(pos->latPos * kRadPerDeg, pos->lonPos * kRadPerDeg, j, cache);
    // The Jacobian turns Cartesian differences into east, north, up; its transpose goes the other
    // way, as this rotation of the covariance needs.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) jt[3 * r + c] = j[3 * c + r];
    from_rec35_sub2_covariance_calc_covENU(cov, enu);
    st_mat_rotate_cov(jt, enu, out);
}

void from_rec35_sub2_calc_covXYZ(const rec35_sub2_position_t* pos, const rec35_sub2_ENU_covariance_t* cov,
                                 double out[9])
{
    // A null cache means the Jacobian is not shared between calls; a caller with several
    // covariances of one position can pass its own to the variant above.
    from_rec35_sub2_calc_covXYZ_efficiently(pos, cov, out, nullptr);
}

void from_rec35_sub2_position_calc_refXYZ(const rec35_sub2_position_t* pos, double xyz[3])
{
    conv_lla_ecef(pos->latRef * kRadPerDeg, pos->lonRef * kRadPerDeg, pos->hgtRef, xyz);
}

void from_rec35_sub2_position_calc_posXYZ(const rec35_sub2_position_t* pos, double xyz[3])
{
    conv_lla_ecef(pos->latPos * kRadPerDeg, pos->lonPos * kRadPerDeg, pos->hgtPos, xyz);
}

// Gives the vector from the reference point to the position in local axes. Both points are
// converted to Cartesian, subtracted, and rotated row by row with the Jacobian taken at the
// position, not at the reference.
void from_rec35_sub2_calc_ENU_vector_efficiently(const rec35_sub2_position_t* pos, double enu[3],
                                                 st_jacobian_cache* cache)
{
    double ref[3], at[3], j[9];
    from_rec35_sub2_position_calc_refXYZ(pos, ref);
    from_rec35_sub2_position_calc_posXYZ(pos, at);
    st_form_jacobian(pos->latPos * kRadPerDeg, pos->lonPos * kRadPerDeg, j, cache);
    const double v[3] = {at[0] - ref[0], at[1] - ref[1], at[2] - ref[2]};
    for (int r = 0; r < 3; ++r) enu[r] = j[3 * r] * v[0] + j[3 * r + 1] * v[1] + j[3 * r + 2] * v[2];
}

void from_rec35_sub2_calc_ENU_vector(const rec35_sub2_position_t* pos, double enu[3])
{
    from_rec35_sub2_calc_ENU_vector_efficiently(pos, enu, nullptr);
}

void from_rec35_sub2_position_calc_pdop(const rec35_sub2_position_t* pos, double* pdop)
{
    *pdop = std::sqrt(pos->hdop * pos->hdop + pos->vdop * pos->vdop);
}

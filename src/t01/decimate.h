// Decimation filter: thins measurement and position epochs to a coarser
// interval and carries what a dropped epoch said about cycle slips and lost
// lock onto the next kept epoch. The decoder and the encoder each keep one
// RClean.
#pragma once

#include <cstdint>

#include "t01/dat_records.h"

enum {
    RCLEAN_SVS = 36,        // satellite numbers the record-17 counters cover
    RCLEAN_SIGNALS = 6,     // record-27 signal types tracked
    RCLEAN_TRACKINGS = 18,  // record-27 tracking types tracked
    RCLEAN_GPS = 40, RCLEAN_GLONASS = 30, RCLEAN_GALILEO = 60, RCLEAN_SBAS = 25,
    REC17_FLAG_PAIRS = 12,
};

// Slip history of one system: per signal, tracking type and satellite.
template <int N> struct rclean_slip_table_t {
    int32_t lastSlip[RCLEAN_SIGNALS][RCLEAN_TRACKINGS][N];  // last slip count plus one, 0 none
    int32_t pending[RCLEAN_SIGNALS][RCLEAN_TRACKINGS][N];   // slip seen since the last kept epoch
};

// Per-satellite event counters of the record-17 carry-over.
struct rclean_sv_stats_t {
    uint16_t restoredLoss;  // losses of lock carried onto a kept epoch
    uint16_t carriedSlip;   // slips carried onto a kept epoch
    uint16_t lostLock;      // losses of lock seen
    uint16_t slip;          // slips seen
    uint16_t secondFreq;    // second-frequency events seen
};

struct RClean {
    uint8_t keep;           // result of the last window test (1 keep)
    int32_t intervalMs;     // interval of the last test
    double epochTime;       // time of the last test, ms
    uint32_t flagCount;     // satellites entered in the flag table this epoch
    uint8_t seen[RCLEAN_SVS];
    rclean_sv_stats_t svStats[RCLEAN_SVS];
    uint8_t lockMark[RCLEAN_SVS];  // lock lost on a kept epoch, to be restored
    rclean_slip_table_t<RCLEAN_GPS> gps;
    rclean_slip_table_t<RCLEAN_GLONASS> glonass;
    rclean_slip_table_t<RCLEAN_GALILEO> galileo;
    rclean_slip_table_t<RCLEAN_SBAS> sbas;  // index: satellite number - 120
    uint8_t pending17[RCLEAN_SVS][3];       // lost lock, slip, second-frequency event
};

// Satellites of a record 17 that had an event in a dropped epoch.
struct t01_rec17_flag_table_t {
    uint16_t word;
    double time;  // epoch time, ms
    uint16_t count;
    uint8_t pair[REC17_FLAG_PAIRS][2];  // satellite number, flags 1
};

int initRClean(RClean* rc);
// initRClean for an RClean whose memory is all zero: only the non-zero
// initial values are written.
void rclean_init_zeroed(RClean* rc);
// Window test: keeps an epoch within 5 ms of a whole multiple of the
// interval; an interval of 0 or less keeps every epoch.
void ProcessDecRate(RClean* rc, double epochTimeMs, int32_t intervalMs);
uint8_t cleanRec11(RClean* rc, const dat_rec11_t* rec, int32_t intervalMs);
uint8_t cleanRec29(RClean* rc, const dat_rec29_t* rec, int32_t intervalMs);
// An interval of -1 keeps the epoch and touches nothing.
uint8_t cleanRec17(RClean* rc, dat_rec17_t* rec, int32_t intervalMs, t01_rec17_flag_table_t* flags);
uint8_t cleanRec27(RClean* rc, dat_rec27_t* rec, int32_t intervalMs);

// Counters of one satellite (all 0 outside the covered numbers).
void GetSVStatistics(const RClean* rc, int sv, uint16_t* restoredLoss, uint16_t* carriedSlip, uint16_t* lostLock,
                     uint16_t* slip, uint16_t* secondFreq);
int ResetSVStatistics(RClean* rc);

// Event-marker queue: event records (marks, time adjustments, text notes)
// gathered between measurement epochs and written as DAT records 19 once two
// epochs bracket them, with the event time corrected by the receiver clock
// offset interpolated between those epochs. Events later than the newer epoch
// are held back and written after the next epoch.
#pragma once

#include <cstdint>
#include <cstdio>

void init_event_marker();
// Queues an event from a type-19 working record (DAT image, little-endian
// fields): byte 1 its length, byte 2 the kind. Returns 0, or 1 when the event
// could not be queued.
int store_event_marker(const uint8_t* rec);
// Notes a measurement epoch (time and clock offset, milliseconds).
void store_event_epoch_time(double time_ms, double offset_ms);
// With two epochs known, writes every queued event (or holds back the later
// ones) and empties the queue. Returns 0.
int process_event_marker(FILE* dat);
// Writes the held-back event records in arrival order.
void process_out_of_seq_events(FILE* dat);
// End of the download: writes what is still queued (corrected with the
// latest known offset) and every held-back record, so that no event is lost.
void flush_event_markers(FILE* dat);
// Event time less the clock offset interpolated between the two epochs.
double correct_event_marker(double tt0, double tt1, double off0, double off1, double event_time, int16_t ticks,
                            int16_t adjust, int16_t adjust_status);
// Number of events queued and of records held back (for tests and reports).
int event_queue_length();
int event_held_back_length();

// The walk of a message nothing models and nothing shows a tree of beyond
// a few shared fields: every element checked as the full walk checks it,
// over the message's bytes in place, and the info column gathered, with no
// host call at all. It takes
// the common forms only (tags below 31, definite lengths of up to three
// octets); a message it does not take, faulty or unusual, goes to the full
// walk, which then says why. For a tree of a few shared fields it also
// gathers their items, which the dissector then makes.
//
// Invariant: where the quick walk takes a message, the full walk reads it
// without a fault, writes the same info column and makes the items it
// gathers, in its order (tests/ber_dissect_test.cc holds the two to it over
// every message, every prefix, mutants and random values).
#ifndef MEGACO_BER_QUICK_WALK_H
#define MEGACO_BER_QUICK_WALK_H

#include <stdint.h>

#include "ber/module.h"

// The info column as the walk writes it: texts joined by ", ", a text that
// would not fit left out.
struct ber_info {
    static constexpr int size = 512;
    ber_info() {}  // the text is written before it is read: nothing to clear
    char text[size];
    int length = 0;
};
void ber_info_add(ber_info& info, const char* text);

// A number in decimal, as "%lld" writes it; out holds 21 bytes. Returns its length.
int ber_decimal_text(long long value, char* out);

// What the walks show of a Transaction's or a command's alternative: the
// transaction's kind ("Request", ...) or the command's name as the text
// encoding writes it in full; null for another.
const char* ber_transaction_kind(const char* alternative);
const char* ber_command_name(const char* alternative);

// The items a tree of the shared transaction fields holds (megaco.transid,
// megaco.command, megaco.termid), in the order the full walk makes them:
// a run reading only those (fields output, a list under -Y) needs no more.
struct ber_item_event {
    enum kind_t : uint8_t {
        transaction_id,  // first: the ID
        acked,           // a TransactionAck: first, and last (-1 for none)
        command,         // name: the command's; the items up to its command_end are its own
        command_end,
        termination_id,  // a command's own TerminationID element
        local_remote,    // a Local or Remote descriptor: type, its type's index; name, its component's
    } kind;
    const char* name;
    int start, length;
    long long first, last;
    int type;
    uint8_t marks;
};
struct ber_items {
    static constexpr int capacity = 256;
    ber_items() {}  // events are written before they are read
    ber_item_event events[capacity];
    int count = 0;
};

// True when data[0, length) is a message the quick walk takes; info (when
// not null) then holds its info column, and items (when not null) its
// items, a Local or Remote descriptor among them for the full walk to
// read as it reads any (it hands each one on). False otherwise, both then
// unused; also for a message of more items than items holds.
bool ber_quick_walk(const uint8_t* data, int length, const ber_module& module, ber_info* info, ber_items* items);

#endif

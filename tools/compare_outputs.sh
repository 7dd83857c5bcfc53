#!/usr/bin/env bash
# Compares what two mgdump builds print, byte for byte, for a change that
# must not alter output: every capture in list, -V, -T json, -T fields and
# --all mode, its -z tables, statistics file, two passes and transactions'
# rows, and every message of tests/data/messages and samples/ (and of
# tests/data/ber_messages, on the binary port) in message mode, and each
# field alone. Standard error is compared too.
#
#   tools/compare_outputs.sh REFERENCE [CANDIDATE] [CAPTURE...]
#
# REFERENCE and CANDIDATE are mgdump programs (each with its plugins/ beside
# it); CANDIDATE defaults to build/mgdump. Captures default to the sample
# capture and tests/data/captures; add the bench capture by hand
# (build-bench/bench-data/, or tools/gen_bench_capture FILE 20000).
# With MESSAGES=DIR the messages of DIR are compared too (a mutation corpus
# from tools/make_mutation_corpus.py, say).
# Exit status 0 when every output is the same, 1 when one differs, 2 on bad
# arguments.
set -uo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

if [ $# -lt 1 ] || [ "$1" = --help ]; then
    sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'
    [ $# -lt 1 ] && exit 2 || exit 0
fi
reference=$1
candidate=${2:-$repo/build/mgdump}
shift $(($# < 2 ? $# : 2))
for program in "$reference" "$candidate"; do
    if [ ! -x "$program" ]; then
        echo "compare_outputs: $program is not a program" >&2
        exit 2
    fi
done
captures=("$@")
if [ ${#captures[@]} -eq 0 ]; then
    captures=("$repo/samples/megaco_sample.pcap" "$repo"/tests/data/captures/*)
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
differences=0

# same LABEL ARGS...: runs both programs with ARGS and reports a difference.
# A file ARGS name as $written is compared too.
written=$scratch/written.csv
same() {
    local label=$1
    shift
    rm -f "$written" "$scratch/reference.written" "$scratch/candidate.written"
    "$reference" "$@" >"$scratch/reference.out" 2>"$scratch/reference.err"
    echo "exit $?" >>"$scratch/reference.err"
    [ -e "$written" ] && mv "$written" "$scratch/reference.written"
    "$candidate" "$@" >"$scratch/candidate.out" 2>"$scratch/candidate.err"
    echo "exit $?" >>"$scratch/candidate.err"
    [ -e "$written" ] && mv "$written" "$scratch/candidate.written"
    local written_differs=false
    if [ -e "$scratch/reference.written" ] || [ -e "$scratch/candidate.written" ]; then
        cmp -s "$scratch/reference.written" "$scratch/candidate.written" || written_differs=true
    fi
    if ! cmp -s "$scratch/reference.out" "$scratch/candidate.out" ||
        ! cmp -s "$scratch/reference.err" "$scratch/candidate.err" || $written_differs; then
        echo "differs: $label"
        differences=$((differences + 1))
    fi
}

fields=(-T fields -e frame.number -e ip.src -e srcport -e megaco.transid -e megaco.command -e megaco.termid
        -e sdp.media)
for capture in "${captures[@]}"; do
    name=$(basename "$capture")
    same "$name list" -r "$capture"
    same "$name -V" -V -r "$capture"
    same "$name -T json" -T json -r "$capture"
    same "$name -T fields" "${fields[@]}" -r "$capture"
    same "$name --all" --all -r "$capture"
    # Outputs that read a few fields only, without SDP's.
    same "$name -T fields, no sdp" -T fields -e megaco.transid -e megaco.command -e megaco.termid -r "$capture"
    same "$name -Y" -Y 'megaco.termid matches "^A[0-9]+$" || megaco.transid == 1' -r "$capture"
    # The analysis: every table (one filtered), the statistics file, the
    # items it adds in one pass and in two, and the transactions' rows.
    same "$name -z" -q -z megaco,srt -z megaco,errors -z megaco,peers -z megaco,calls \
        -z 'megaco,srt,megaco.command == "Add"' --stats-json "$written" -r "$capture"
    same "$name -2 -z" -q -2 -z megaco,srt --stats-json "$written" -r "$capture"
    same "$name -z, list" -z megaco,srt -r "$capture"
    same "$name -2 -V" -2 -V -r "$capture"
    same "$name -T fields, generated" -T fields -e megaco.transid -e megaco.request_in -e megaco.response_time \
        -e megaco.retransmission -r "$capture"
    same "$name -Y generated" -Y 'megaco.request_in' -r "$capture"
    same "$name --transactions" -q --transactions "$written" -r "$capture"
done

messages=()
for file in "$repo"/tests/data/messages/* "$repo"/samples/*.txt ${MESSAGES:+"$MESSAGES"/*}; do
    messages+=(-m "$file")
done
same "messages list" "${messages[@]}"
same "messages -V" -V "${messages[@]}"
same "messages -T json" -T json "${messages[@]}"
same "messages -T fields" -T fields -e megaco.transid -e megaco.command -e sdp.media "${messages[@]}"
same "messages -T fields, no sdp" -T fields -e megaco.termid -e megaco.error -e megaco.version "${messages[@]}"
same "messages -Y" -Y 'megaco.transid == 1 || megaco.context contains "2"' "${messages[@]}"
# Each field read alone: no item of another field is made then, and the
# field's occurrences must keep the order the whole tree gives them.
binary=()
for file in "$repo"/tests/data/ber_messages/*.ber; do
    binary+=(-m "$file")
done
same "binary messages -V" --port 2945 -V "${binary[@]}"
same "binary messages -T json" --port 2945 -T json "${binary[@]}"
while IFS=$'\t' read -r field _; do
    case $field in
        megaco* | sdp*)
            same "messages -e $field" -T fields -e "$field" "${messages[@]}"
            same "binary messages -e $field" --port 2945 -T fields -e "$field" "${binary[@]}"
            ;;
    esac
done < <("$reference" -G fields)

if [ $differences -gt 0 ]; then
    echo "compare_outputs: $differences outputs differ"
    exit 1
fi
echo "compare_outputs: the same, over ${#captures[@]} captures and $((${#messages[@]} / 2)) messages"

#!/usr/bin/env bash
# A real exchange dissected whole: Erlang's example gateway and controller
# talk on loopback in text and binary over TCP and UDP while tcpdump
# captures it, then mgdump must show every message and match every
# transaction.  run.sh MGDUMP   (needs root, tcpdump and Debian's erlang-examples)
set -euo pipefail
mgdump=$1
if [ "$(id -u)" != 0 ] || ! command -v tcpdump > /dev/null || ! command -v escript > /dev/null; then
  echo "ber_peers: skipped: needs root, tcpdump and escript (make deps installs them)"
  exit 77
fi
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
tcpdump_pid=
cleanup() {
  [ -n "$tcpdump_pid" ] && kill "$tcpdump_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# The peers take the well-known ports of loopback: one run at a time on a
# machine, whichever tree it is from.
exec 9> /tmp/mgdump-ber-peers.lock
flock -w 120 9

tcpdump -i lo -U -w "$work/peers.pcap" 'port 2944 or port 2945' 2> "$work/tcpdump.log" &
tcpdump_pid=$!
for _ in $(seq 50); do grep -q "listening on" "$work/tcpdump.log" && break; sleep 0.1; done
escript "$here/peers.escript" > "$work/peers.log" 2>&1 || { cat "$work/peers.log"; exit 1; }
sleep 0.5
kill -INT "$tcpdump_pid"
wait "$tcpdump_pid" || true
tcpdump_pid=

# Every message, in either encoding, over either transport.
"$mgdump" -r "$work/peers.pcap" -T fields -e megaco.transaction -e megaco.transid -e megaco.command \
  -e megaco.termid -e megaco.ber.mid | sort > "$work/messages"
cat > "$work/expected" <<'END'
Reply	1	ServiceChange	ROOT	controller
Reply	1	ServiceChange	ROOT	controller
Reply	1	ServiceChange	root	
Reply	1	ServiceChange	root	
Request	1	ServiceChange	ROOT	gateway_tb
Request	1	ServiceChange	ROOT	gateway_ub
Request	1	ServiceChange	root	
Request	1	ServiceChange	root	
END
diff -u "$work/expected" "$work/messages"
"$mgdump" -r "$work/peers.pcap" | awk '{print $6, $8, $9}' | sort | uniq -c > "$work/list"
printf '%s\n' "      2 MEGACO 1 Reply" "      2 MEGACO 1 Request" "      2 MEGACO/BER 1 Reply" \
  "      2 MEGACO/BER 1 Request" | diff -u - "$work/list"
# Every transaction matched, in one set of statistics for both encodings.
"$mgdump" -r "$work/peers.pcap" -q -z megaco,srt | grep -E '^(ServiceChange|Total)( +[0-9]+){7}$' > "$work/srt"
printf '%s\n' "ServiceChange         4        4       0           0        0        0         0" \
  "Total                 4        4       0           0        0        0         0" | diff -u - "$work/srt"
# The ladder labels binary transactions as it labels text ones.
"$mgdump" -r "$work/peers.pcap" -q -z megaco,flow --width 200 > "$work/flow"
grep -c -- '- T=1 Servi\|< T=1 Servi' "$work/flow" | grep -qx 4 || { cat "$work/flow"; exit 1; }
if grep -q '\\x' "$work/flow"; then cat "$work/flow"; exit 1; fi
# Every lane is named by its mId, the binary ones as the text encoding writes them.
mids=$(sed -n 3p "$work/flow" | tr -s ' ' '\n' | grep . | sort | tr '\n' ' ')
[ "$mids" = "controller controller gateway_tb gateway_tt gateway_ub gateway_ut " ] || { cat "$work/flow"; exit 1; }
echo "ber_peers: 8 messages, text and binary over TCP and UDP; 4 transactions matched"

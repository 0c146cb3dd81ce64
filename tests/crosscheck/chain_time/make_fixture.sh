#!/bin/sh
# Writes chain_time.json: date-time texts and their instants in nanoseconds since 1970 as GNU date
# computes them (`date -u -d TEXT +%s%N`), for the chain time reader's tests. Run by hand; the
# tests read the frozen file. Texts the reader must refuse are listed apart. Times before 1970 are
# whole seconds: for them %s%N is no sum.
set -eu
cd "$(dirname "$0")"
accepted='2024-05-01T12:00:00Z
2024-05-01T12:00:00.999999999Z
2024-05-01T14:00:00+02:00
2024-05-01T10:30:00-01:30
2024-05-01t12:00:00z
2024-02-29T23:59:59.5Z
2000-02-29T00:00:00Z
1969-12-31T23:59:59Z
0001-01-01T00:00:00Z
9999-12-31T23:59:59.123456789Z
2024-05-01T12:00:00.1Z'
out='{"accepted":['
first=1
for text in $accepted; do
  nanos=$(date -u -d "$text" +%s%N)
  [ $first -eq 1 ] || out="$out,"
  first=0
  out="$out{\"text\":\"$text\",\"nanos\":\"$nanos\"}"
done
# Ten fraction digits: GNU date keeps nanoseconds only, as the reader does.
nanos=$(date -u -d '2024-05-01T12:00:00.123456789Z' +%s%N)
out="$out,{\"text\":\"2024-05-01T12:00:00.1234567899Z\",\"nanos\":\"$nanos\"}"
out="$out],\"refused\":[\"2024-05-01\",\"2024-05-01T12:00:60Z\",\"2023-02-29T00:00:00Z\",\"2024-04-31T00:00:00Z\",\
\"2024-05-01T24:00:00Z\",\"2024-05-01T12:00:00\",\"2024-05-01T12:00:00.Z\",\"2024-05-01 12:00:00Z\",\
\"2024-05-01T12:00:00+0200\",\"2024-05-01T12:00:00+24:00\",\"2024-05-01T12:00Z\",\"10000-01-01T00:00:00Z\",\
\"2024-5-01T12:00:00Z\",\"2024-05-01T12:00:00ZZ\",\"2024-13-01T12:00:00Z\",\"2024-05-00T12:00:00Z\"]}"
printf '%s\n' "$out" > chain_time.json

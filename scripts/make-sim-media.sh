#!/usr/bin/env bash
# Makes the camera material of the simulated codec chip with ffmpeg: for each
# camera an MPEG-4 Part 2 elementary stream of a test picture with the camera
# number written on it, and a tone of its own as raw 8 kHz mono PCM (the
# simulated chip turns it into IMA ADPCM blocks).  Nothing here is copied from
# elsewhere; everything is generated.
#
# The pictures come as the chip codes them: closed groups of 13 pictures in
# coding order, I P B B P B B P B B P B B (no extra I-frames at scene cuts),
# the video object and VOL headers in front of every I-frame, so a stream cut
# at any I-frame decodes on its own; a clip is a whole number of groups.
# ffmpeg's headers are rewritten into the chip's form (m4v-chip-form.py: no
# visual object sequence, a version-1 layer header without identifier and
# control parameters), which the recorder's readers expect.
#
#   make-sim-media.sh OUTDIR --defaults
#       the set the build prepares (every camera, NTSC and PAL, CIF, full
#       rate and the factory settings' rate and quality; one full-D1 clip;
#       every camera's tone)
#   make-sim-media.sh OUTDIR CH STD SIZE INTERVAL QUALITY
#       one clip: CH 0-15, STD ntsc|pal, SIZE d1|half|cif, INTERVAL 1-32
#       (frame rate = full rate / INTERVAL), QUALITY 0 (best) to 3
#   make-sim-media.sh OUTDIR --audio CH
#       one camera's tone
#
# Files are written under a temporary name and renamed, so concurrent runs
# never see a half-written file.
set -euo pipefail

out=${1:?usage: make-sim-media.sh OUTDIR --defaults | CH STD SIZE INTERVAL QUALITY | --audio CH}
shift
mkdir -p "$out"

FONT=""
for f in /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf; do
  if [ -r "$f" ]; then FONT=$f; break; fi
done

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

clip() {
  local ch=$1 std=$2 size=$3 k=$4 q=$5
  local F H W h
  case $std in
    ntsc) F=30; H=480 ;;
    pal) F=25; H=576 ;;
    *) echo "bad standard $std" >&2; return 2 ;;
  esac
  case $size in
    d1) W=720; h=$H ;;
    half) W=720; h=$((H / 2)) ;;
    cif) W=352; h=$((H / 2)) ;;
    *) echo "bad size $size" >&2; return 2 ;;
  esac
  case $q in 0) qv=2 ;; 1) qv=4 ;; 2) qv=7 ;; *) qv=12 ;; esac
  local name
  name=$(printf 'cam%02d_%s_%s_i%d_q%d_g13c.m4v' "$ch" "$std" "$size" "$k" "$q")
  [ -s "$out/$name" ] && return 0
  # About four seconds of pictures, rounded up to whole groups of 13.
  local frames=$(( (4 * F / k + 12) / 13 * 13 )); [ "$frames" -lt 13 ] && frames=13
  local vf="testsrc=size=${W}x${h}:rate=${F}/${k},hue=h=$(( ch * 22 ))"
  if [ -n "$FONT" ]; then
    vf="$vf,drawtext=fontfile=${FONT}:text='CAM $(printf %02d $((ch + 1)))':fontsize=$(( h / 5 )):fontcolor=white:box=1:boxcolor=black@0.6:boxborderw=8:x=(w-tw)/2:y=h/10"
  fi
  local tmp="$out/.$name.$$"
  ff -f lavfi -i "$vf" -frames:v "$frames" -c:v mpeg4 -q:v "$qv" -g 13 -bf 2 -flags +cgop \
     -sc_threshold 1000000000 -f m4v "$tmp.ff"
  python3 "$(dirname "$0")/m4v-chip-form.py" "$tmp.ff" "$tmp"
  rm -f "$tmp.ff"
  mv -f "$tmp" "$out/$name"
}

audio() {
  local ch=$1
  local name
  name=$(printf 'cam%02d.pcm' "$ch")
  [ -s "$out/$name" ] && return 0
  local tmp="$out/.$name.$$"
  # 16 blocks of 4097 samples.
  ff -f lavfi -i "sine=frequency=$(( 300 + ch * 50 )):sample_rate=8000:beep_factor=2" \
     -af "atrim=end_sample=65552" -ac 1 -ar 8000 -f s16le "$tmp"
  mv -f "$tmp" "$out/$name"
}

case ${1:-} in
  --defaults)
    jobs=0
    for ch in $(seq 0 15); do
      # Full rate, and what the factory settings record (CIF, 16 cameras:
      # a quarter of the full rate each, quality 2).
      ( clip "$ch" ntsc cif 1 1 && clip "$ch" pal cif 1 1 && clip "$ch" ntsc cif 4 2 && clip "$ch" pal cif 4 2 &&
        audio "$ch" ) &
      jobs=$((jobs + 1))
      if [ "$jobs" -ge 2 ]; then wait -n; jobs=$((jobs - 1)); fi
    done
    clip 5 ntsc d1 1 0
    wait
    ;;
  --audio)
    audio "${2:?channel}"
    ;;
  *)
    clip "$1" "$2" "$3" "$4" "$5"
    ;;
esac

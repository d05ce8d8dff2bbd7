#!/usr/bin/env bash
# Makes the sample kit of the examples and the tutorial from nothing but
# formulas, with the ffmpeg command: a kick, a snare, a closed hat, a shaker
# and a marimba note at A4 (pitch 0 plays it at its recorded speed). Every
# file is mono, 16 bit, 44100 Hz, and the same bytes on every run.
#   examples/samples/make-samples.sh
set -euo pipefail
cd "$(dirname "$0")"

make() {  # make <output> <seconds> <expression> [audio filters]
  local out=$1 seconds=$2 expression=$3 filters=${4:-anull}
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "aevalsrc='$expression':s=44100:d=$seconds" -af "$filters" \
    -map_metadata -1 -fflags +bitexact -flags:a +bitexact -c:a pcm_s16le "$out"
}

# A sine whose pitch falls from 170 Hz to 48 Hz in a few hundredths of a second.
make kick.wav 0.45 '0.9*sin(2*PI*(48*t+4*(1-exp(-30*t))))*exp(-7*t)'
# A short tone under a burst of noise.
make snare.wav 0.3 '(0.55*(2*random(0)-1)*exp(-16*t)+0.45*sin(2*PI*190*t)*exp(-28*t))*min(1,t*2000)' \
  'highpass=f=120'
make hat.wav 0.12 '0.8*(2*random(0)-1)*exp(-45*t)' 'highpass=f=6500'
make shaker.wav 0.2 '0.6*(2*random(0)-1)*sin(PI*t/0.2)^3' 'bandpass=f=5000:width_type=q:w=1.2'
# A wooden bar: the fundamental, a partial four times up that dies fast, a click of a start.
make marimba.wav 1.4 '(0.6*sin(2*PI*440*t)*exp(-3.2*t)+0.25*sin(2*PI*1760*t)*exp(-14*t)+0.08*sin(2*PI*3960*t)*exp(-40*t))*min(1,t*800)'

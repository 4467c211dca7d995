# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the demo: prepares a program directory whose camera is the pen simulator.
# make_simulated_program_dir DIST TARGET WIDTH HEIGHT
#   copies the program directory DIST to TARGET, points its "Camera Pipeline" at a FIFO
#   that pensim feeds, and stores the calibration that pensim's camera would give.
make_simulated_program_dir() {
  local dist="$1" target="$2" width="$3" height="$4"
  rm -rf "$target"
  cp -r "$dist" "$target"
  local fifo="$target/pen.fifo"
  local ini="$target/Setting.ini"
  # Keep every shipped setting but the calibration points, the projector position and the
  # camera, which come next (the calibration's other keys, "Calibration Mapping" among them, stay).
  grep -viE '^(Calibration(_2)? [0-9]+-[xy]|Calibration-Screen-[xy]|Projector Position|Camera Pipeline) *=' "$dist/Setting.ini" >"$ini"
  "$target/pensim" --screen "${width}x${height}" --lattice >>"$ini"
  echo "Camera Pipeline=filesrc location=$fifo blocksize=921600 ! rawvideoparse width=640 height=480 format=bgr framerate=30/1" >>"$ini"
}

# start_simulated_pen TARGET WIDTH HEIGHT SCRIPT: pensim writes 30 frames a second into the
# FIFO of TARGET, playing SCRIPT over and over; sets PENSIM_PID.
start_simulated_pen() {
  local target="$1" width="$2" height="$3" script="$4"
  "$target/pensim" --screen "${width}x${height}" --script "$script" --loop \
    --output "$target/pen.fifo" --mkfifo --fps 30 &
  PENSIM_PID=$!
}

# Sourced by scripts/build-static.sh and scripts/build-windows.sh.
#
# cmake_dep NAME SOURCE_DIR [CMAKE ARGS...]: configures, builds and installs
# one CMake project of the outside libraries, statically and in release
# mode, into $prefix; its output goes to $work/NAME.log, whose end is shown
# when it fails. The caller sets:
#   work, prefix, jobs    the scratch folder, the install prefix, parallel jobs
#   deps_label            how progress lines start ("build-windows")
#   deps_for              what the libraries are for, if worth saying ("" or "aarch64")
#   deps_cmake_args       arguments every project gets (the toolchain's)
# and defines die MESSAGE.
cmake_dep() {
  local name=$1 src=$2
  shift 2
  local bdir=$work/build-$name log=$work/$name.log
  echo "$deps_label: building $name${deps_for:+ for $deps_for}"
  if ! {
    cmake -S "$src" -B "$bdir" -G Ninja "${deps_cmake_args[@]}" \
      -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX="$prefix" \
      -DCMAKE_INSTALL_LIBDIR=lib \
      -DBUILD_SHARED_LIBS=OFF \
      "$@" &&
      cmake --build "$bdir" -j "$jobs" &&
      cmake --install "$bdir"
  } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    die "building $name failed (whole log: $log)"
  fi
}

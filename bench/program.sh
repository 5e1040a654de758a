# Sourced by the benchmarks: the program reads its job from its settings, so a benchmark gives
# it a home of its own whose settings file holds the box, the quality, the name rule and the
# chosen output folder.

# build_release DIR TARGET...: builds the targets optimised in DIR. A DIR configured from
# another checkout (the default work folder is shared) is configured afresh.
build_release() {
    local dir=$1
    shift
    if [ -f "$dir/CMakeCache.txt" ] &&
        ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$PWD" "$dir/CMakeCache.txt"; then
        rm -rf "$dir"
    fi
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF >/dev/null
    cmake --build "$dir" -j "$(nproc)" --target "$@" >/dev/null
}

# program_settings HOME OUT WIDTH HEIGHT QUALITY: writes the settings of a job into OUT; a
# WIDTH and HEIGHT that end in % are a percentage of each image's size (100% for its own).
program_settings() {
    local conf=$1/.config/Korvane res=0
    mkdir -p "$conf"
    [[ $3 == *% ]] && res=1
    cat >"$conf/Quorvel v2.conf" <<EOT
[General]
lang=en
rb_settings=1
rb_res=$res
res_x=${3%\%}
res_y=${4%\%}
quality=$5
suffix=_<size>
rb_dir=2
save_dir=$2
cb_folder_auto=false
EOT
}

# program_env HOME: the environment prefix that runs the program with that home, headless.
program_env() {
    echo env HOME="$1" XDG_CONFIG_HOME="$1/.config" QT_QPA_PLATFORM=offscreen
}

# memory_builds WORK [NAME=BINARY]...: ours built in Release under WORK/build, and the stand-in
# for a machine of less memory (sysconf's page count, preloaded) as WORK/small_memory.so; sets
# names and binaries: ours, then each other build given (its quorvel, kv_decoder beside it).
memory_builds() {
    local work=$1 p
    shift
    build_release "$work/build" quorvel kv_decoder
    g++ -O2 -shared -fPIC -o "$work/small_memory.so" tests/application/small_memory.cpp -ldl
    names=(ours) binaries=("$work/build/application/quorvel")
    for p in "$@"; do
        names+=("${p%%=*}")
        binaries+=("$(realpath "${p#*=}")")
    done
}

# memory_run WORK MEGABYTES GUARD_MB HOME OUT LOG BINARY FILE...: the build on the files, each at
# its own size into OUT (emptied first), with a home of its own, the machine's memory read as
# MEGABYTES, its process tree sampled and ended past GUARD_MB (bench/tree_peak.py, whose line
# ends LOG.err); its standard output and error in LOG.out and LOG.err.
memory_run() {
    local work=$1 memory=$2 guard=$3 home=$4 out=$5 log=$6 binary=$7
    shift 7
    rm -rf "$home" "$out"
    mkdir -p "$out"
    program_settings "$home" "$out" 100% 100% 60
    read -ra env <<<"$(program_env "$home")"
    "${env[@]}" LD_PRELOAD="$work/small_memory.so" KV_TEST_MEMORY_MB="$memory" \
        python3 bench/tree_peak.py --guard "$guard" "$binary" "$@" >"$log.out" 2>"$log.err" || true
}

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

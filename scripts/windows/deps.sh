#!/usr/bin/env bash
# Builds the libraries the Windows programs link, from Debian's own sources, with mingw-w64,
# into a prefix in a cache folder outside the checkout. Prints the prefix on standard output.
#
# Each library is built once: a stamp per library holds a key made of the source tarball's
# name (its version), its recipe below and the keys of the libraries it builds on. A library
# whose key changed is built again, and so is every library that builds on it.
# Logs: $CACHE/logs/NAME.log. Environment: ZDR_WINDOWS_CACHE (the cache folder),
# JOBS (parallel jobs, default 2). Runs the builds under nice.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"

CACHE="${ZDR_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zdrlab-windows}"
JOBS="${JOBS:-2}"
HOST=x86_64-w64-mingw32
P="$CACHE/prefix"
SRC="$CACHE/src"
BUILD="$CACHE/build"
LOGS="$CACHE/logs"
mkdir -p "$P/lib/pkgconfig" "$P/include" "$P/.stamps" "$SRC" "$BUILD" "$LOGS" "$CACHE/locks"

export CC="$HOST-gcc-posix" CXX="$HOST-g++-posix" AR="$HOST-ar" RANLIB="$HOST-ranlib"
export STRIP="$HOST-strip" WINDRES="$HOST-windres"
export PKG_CONFIG_LIBDIR="$P/lib/pkgconfig" PKG_CONFIG_PATH=""
export CPPFLAGS="-I$P/include" LDFLAGS="-L$P/lib"
export CFLAGS="-O2" CXXFLAGS="-O2"
NICE=(nice -n 10)

# The libraries in build order: recipe, Debian source package ("-": none), the recipes it
# builds on.
ORDER=(
  "zlib - -" "sqlite3 sqlite3 -" "libxlsxwriter libxlsxwriter zlib" "googletest googletest -"
  "icu icu -" "libffi libffi -" "pcre2 pcre2 -" "intl - -" "glib glib2.0 libffi,pcre2,intl,zlib"
  "pixman pixman -" "libpng libpng1.6 zlib" "expat expat -" "freetype freetype zlib,libpng"
  "fontconfig fontconfig freetype,expat" "fribidi fribidi -" "harfbuzz harfbuzz glib,freetype"
  "cairo cairo pixman,libpng,freetype,fontconfig,zlib"
  "pango pango1.0 glib,fribidi,harfbuzz,cairo,fontconfig,freetype"
  "libjpeg libjpeg-turbo -" "gdkpixbuf gdk-pixbuf glib,libpng,libjpeg" "isal libisal -"
)

log() { echo "windows deps: $*" >&2; }

write_cross_files() {
  cat >"$CACHE/cross.meson" <<EOF
[binaries]
c = '$CC'
cpp = '$CXX'
ar = '$AR'
strip = '$STRIP'
windres = '$WINDRES'
pkgconfig = 'pkg-config'

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'

[properties]
pkg_config_libdir = '$P/lib/pkgconfig'

[built-in options]
c_args = ['-I$P/include', '-O2']
cpp_args = ['-I$P/include', '-O2']
c_link_args = ['-L$P/lib']
cpp_link_args = ['-L$P/lib']
EOF
  cat >"$CACHE/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $CC)
set(CMAKE_CXX_COMPILER $CXX)
set(CMAKE_RC_COMPILER $WINDRES)
set(CMAKE_FIND_ROOT_PATH $P /usr/$HOST)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
}

# Fetches a source package's upstream tarball into $SRC and prints its path. Debian's patch
# files are not needed (and a mirror may lack them): the build uses the upstream tarball.
orig_tarball() {
  local pkg="$1" name
  name="$(apt-get source --print-uris -qq "$pkg" 2>/dev/null |
    awk '{gsub("\x27","",$2); print $2}' | grep -E '\.orig\.tar\.[a-z0-9]+$' | head -1)" || true
  if [ -z "$name" ]; then
    log "no source package $pkg: is there a deb-src line? (scripts/windows/setup.sh adds one)"
    return 1
  fi
  if [ ! -s "$SRC/$name" ]; then
    (cd "$SRC" && apt-get source --download-only -qq "$pkg" >/dev/null 2>&1) || true
    [ -s "$SRC/$name" ] || { log "could not fetch $name"; return 1; }
  fi
  echo "$SRC/$name"
}

# Unpacks a tarball into the library's build folder and enters its top folder. A folder
# left by a failed build of the same tarball is kept: the build goes on where it stopped.
unpack() {
  local dir="$BUILD/$1"
  if [ "$(cat "$dir/.unpacked" 2>/dev/null)" != "$(basename "$2")" ]; then
    rm -rf "$dir" && mkdir -p "$dir"
    tar -xf "$2" -C "$dir"
    basename "$2" >"$dir/.unpacked"
  fi
  local top
  top="$(find "$dir" -mindepth 1 -maxdepth 1 -type d | head -1)"
  cd "$top"
}

autotools() {
  "${NICE[@]}" ./configure --host=$HOST --prefix="$P" --enable-static --disable-shared "$@"
  "${NICE[@]}" make -j"$JOBS"
  make install
}

meson_build() {
  local again=()
  # A setup that failed leaves a folder meson cannot reconfigure: set up anew.
  if [ -f _build/meson-private/coredata.dat ]; then again=(--reconfigure); else rm -rf _build; fi
  "${NICE[@]}" meson setup _build "${again[@]}" --cross-file "$CACHE/cross.meson" --prefix "$P" \
    --libdir lib --default-library static --buildtype release --wrap-mode nofallback "$@"
  "${NICE[@]}" ninja -C _build -j"$JOBS"
  ninja -C _build install
}

cmake_build() {
  "${NICE[@]}" cmake -S . -B _build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$CACHE/toolchain.cmake" \
    -DCMAKE_INSTALL_PREFIX="$P" -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_SHARED_LIBS=OFF "$@"
  "${NICE[@]}" cmake --build _build -j"$JOBS"
  cmake --install _build
}

# ---- recipes: each runs in the unpacked source's top folder ----

build_zlib() {
  # Ready-made by Debian (libz-mingw-w64-dev); only its pkg-config file is copied.
  sed "s|^prefix=.*|prefix=/usr/$HOST|" "/usr/$HOST/lib/pkgconfig/zlib.pc" >"$P/lib/pkgconfig/zlib.pc"
}

build_sqlite3() {
  # The amalgamation is made with the build machine's tools, then compiled for Windows with
  # the options Debian's own build uses.
  CC=gcc CFLAGS= CPPFLAGS= LDFLAGS= "${NICE[@]}" ./configure >/dev/null
  CC=gcc CFLAGS= CPPFLAGS= LDFLAGS= "${NICE[@]}" make sqlite3.c
  local flags=(-O2 -fno-strict-aliasing -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA
    -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_RTREE=1
    -DSQLITE_SOUNDEX=1 -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_OMIT_LOOKASIDE=1
    -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_ALLOW_ROWID_IN_VIEW -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1
    -DSQLITE_ENABLE_JSON1 -DSQLITE_LIKE_DOESNT_MATCH_BLOBS -DSQLITE_THREADSAFE=1
    -DSQLITE_USE_URI=1 -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_MAX_VARIABLE_NUMBER=250000)
  "${NICE[@]}" "$CC" "${flags[@]}" -c sqlite3.c -o sqlite3.o
  rm -f "$P/lib/libsqlite3.a"
  "$AR" rcs "$P/lib/libsqlite3.a" sqlite3.o
  cp sqlite3.h sqlite3ext.h "$P/include/"
  local v
  v="$(cat VERSION)"
  cat >"$P/lib/pkgconfig/sqlite3.pc" <<EOF
prefix=$P
Name: SQLite
Description: SQL database engine
Version: $v
Libs: -L\${prefix}/lib -lsqlite3
Cflags: -I\${prefix}/include
EOF
}

build_libxlsxwriter() {
  # Under mingw the library turns its Windows branches off and opens files through the ANSI
  # code page, so a workbook in a Hebrew folder could not be written: keep them on (UTF-8
  # names through the wide calls), with minizip's Win32 file functions they need.
  sed -i '/^#ifdef __MINGW32__$/,/^#endif$/d' src/packager.c src/utility.c
  sed -i 's|^    if(MSVC)$|    if(WIN32)|' CMakeLists.txt
  grep -q 'if(WIN32)' CMakeLists.txt
  # minizip opens the new workbook shared with no one; the program holds the file it names
  # open (shared for reading and writing) until the workbook is complete: share both.
  python3 - third_party/minizip/iowin32.c <<'PATCH'
import sys
path = sys.argv[1]
text = open(path).read()
old = """        *lpdwDesiredAccess = GENERIC_WRITE | GENERIC_READ;
        *lpdwCreationDisposition = CREATE_ALWAYS;
"""
new = old + """        *lpdwShareMode = FILE_SHARE_READ | FILE_SHARE_WRITE;
"""
if new not in text:  # a build that resumes finds it patched already
    assert text.count(old) == 1, "minizip's open modes changed"
    open(path, "w").write(text.replace(old, new))
PATCH
  # Members deflated at zlib's fastest level, as the Linux build makes them (the program
  # passes that level on to the shared minizip there: src/output/sheetpack.cpp).
  sed -i 's/Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0,/Z_DEFLATED, Z_BEST_SPEED, 0,/' src/packager.c
  [ "$(grep -c 'Z_DEFLATED, Z_BEST_SPEED, 0,' src/packager.c)" = 2 ]
  # The three calls that pack a member go to the program's zdr_ definitions, which pack the
  # sheets as the Linux build does and pass the calls on (src/output/sheetpack.cpp).
  if ! grep -q '^#define zipCloseFileInZip zdr_zipCloseFileInZip$' src/packager.c; then
    sed -i -e '1i #define zipOpenNewFileInZip4_64 zdr_zipOpenNewFileInZip4_64' \
      -e '1i #define zipWriteInFileInZip zdr_zipWriteInFileInZip' \
      -e '1i #define zipCloseFileInZip zdr_zipCloseFileInZip' src/packager.c
  fi
  # The C99 printf of mingw-w64, not msvcrt's: numbers in the workbook as glibc writes them.
  CFLAGS="-O2 -D__USE_MINGW_ANSI_STDIO=1" cmake_build -DUSE_SYSTEM_MINIZIP=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF \
    -DZLIB_ROOT="/usr/$HOST"
}

build_googletest() {
  cmake_build -Dgtest_disable_pthreads=OFF
}

build_icu() {
  # No host build: Debian's icu-devtools are the host tools, and the data library is made
  # from the prebuilt data file with genccode. Only the common and i18n libraries are built.
  local fake="$BUILD/icu-host"
  mkdir -p "$fake/config" "$fake/bin" "$fake/lib"
  : >"$fake/config/icucross.mk"
  : >"$fake/config/icucross.inc"
  cd source
  mkdir -p lib bin
  "${NICE[@]}" ./configure --host=$HOST --prefix="$P" --enable-static --disable-shared \
    --with-cross-build="$fake" --disable-tools --disable-tests --disable-samples \
    --disable-extras --disable-icuio --disable-layoutex --with-data-packaging=static
  "${NICE[@]}" make -j"$JOBS" -C stubdata
  "${NICE[@]}" make -j"$JOBS" -C common
  "${NICE[@]}" make -j"$JOBS" -C i18n
  make -C common install
  make -C i18n install
  local dat
  dat="$(ls data/in/icudt*l.dat)"
  local name
  name="$(basename "$dat" .dat)"
  /usr/sbin/genccode -a gcc-mingw64 -e "${name%l}" -d . "$dat"
  "$CC" -c "$name"_dat.S -o icudata.o
  rm -f "$P/lib/libsicudt.a"
  "$AR" rcs "$P/lib/libsicudt.a" icudata.o
  local v
  v="$(sed -n 's/^#define U_ICU_VERSION "\(.*\)"/\1/p' common/unicode/uvernum.h)"
  for m in uc i18n; do
    local lib=sicuuc req=""
    [ "$m" = i18n ] && lib=sicuin && req="Requires: icu-uc"
    cat >"$P/lib/pkgconfig/icu-$m.pc" <<EOF
prefix=$P
Name: icu-$m
Description: ICU $m
Version: $v
$req
Libs: -L\${prefix}/lib -l$lib $([ "$m" = uc ] && echo "-lsicudt -lstdc++")
Cflags: -I\${prefix}/include -DU_STATIC_IMPLEMENTATION
EOF
  done
}

build_libffi() { autotools --disable-docs; }

build_pcre2() {
  # Static: its own programs must not look for the library in a DLL.
  CPPFLAGS="-I$P/include -DPCRE2_STATIC" autotools --enable-pcre2-8 --disable-pcre2-16 \
    --disable-pcre2-32 --disable-jit
}

build_intl() {
  # glib needs libintl for its messages; without one meson would fetch its own. This
  # stand-in returns every message untranslated (the programs' own texts are Hebrew anyway).
  mkdir -p "$BUILD/intl" && cd "$BUILD/intl"
  cat >"$P/include/libintl.h" <<'EOF'
#ifndef ZDR_LIBINTL_STANDIN_H
#define ZDR_LIBINTL_STANDIN_H
#ifdef __cplusplus
extern "C" {
#endif
char *gettext(const char *msgid);
char *dgettext(const char *domain, const char *msgid);
char *dcgettext(const char *domain, const char *msgid, int category);
char *ngettext(const char *msgid, const char *plural, unsigned long n);
char *dngettext(const char *domain, const char *msgid, const char *plural, unsigned long n);
char *dcngettext(const char *domain, const char *msgid, const char *plural, unsigned long n,
                 int category);
char *textdomain(const char *domain);
char *bindtextdomain(const char *domain, const char *dir);
char *bind_textdomain_codeset(const char *domain, const char *codeset);
#ifdef __cplusplus
}
#endif
#endif
EOF
  cat >intl.c <<'EOF'
#include <libintl.h>
char *gettext(const char *m) { return (char *)m; }
char *dgettext(const char *d, const char *m) { (void)d; return (char *)m; }
char *dcgettext(const char *d, const char *m, int c) { (void)d; (void)c; return (char *)m; }
char *ngettext(const char *m, const char *p, unsigned long n) { return (char *)(n == 1 ? m : p); }
char *dngettext(const char *d, const char *m, const char *p, unsigned long n) {
  (void)d; return (char *)(n == 1 ? m : p);
}
char *dcngettext(const char *d, const char *m, const char *p, unsigned long n, int c) {
  (void)d; (void)c; return (char *)(n == 1 ? m : p);
}
char *textdomain(const char *d) { return (char *)(d ? d : "messages"); }
char *bindtextdomain(const char *d, const char *dir) { (void)d; return (char *)dir; }
char *bind_textdomain_codeset(const char *d, const char *c) { (void)d; return (char *)c; }
EOF
  "$CC" -O2 -I"$P/include" -c intl.c -o intl.o
  rm -f "$P/lib/libintl.a"
  "$AR" rcs "$P/lib/libintl.a" intl.o
}

build_glib() {
  CFLAGS="-O2 -Wno-error=format-nonliteral" meson_build -Dtests=false -Dnls=disabled \
    -Dman=false -Dgtk_doc=false -Dlibelf=disabled -Dsysprof=disabled -Dglib_debug=disabled \
    -Dc_args="-I$P/include -O2 -Wno-error=format-nonliteral"
}

build_pixman() { meson_build -Dtests=disabled -Dgtk=disabled -Dlibpng=disabled; }

build_libpng() { autotools; }

build_expat() {
  cd expat
  cmake_build -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF \
    -DEXPAT_BUILD_DOCS=OFF -DEXPAT_SHARED_LIBS=OFF
}

build_freetype() {
  meson_build -Dbrotli=disabled -Dbzip2=disabled -Dharfbuzz=disabled -Dpng=enabled \
    -Dzlib=system -Dtests=disabled
}

build_fontconfig() {
  meson_build -Ddoc=disabled -Dtests=disabled -Dtools=disabled -Dcache-build=disabled \
    -Dnls=disabled
}

build_fribidi() { meson_build -Ddocs=false; }

build_harfbuzz() {
  meson_build -Dfreetype=enabled -Dglib=enabled -Dgobject=disabled -Dcairo=disabled \
    -Dchafa=disabled -Dicu=disabled -Dtests=disabled -Ddocs=disabled -Dintrospection=disabled \
    -Dbenchmark=disabled
}

build_cairo() {
  # The C99 printf of mingw-w64, not msvcrt's: the numbers in the PDF as glibc writes them.
  # The subset tag of an embedded font hashes the glyph numbers as C longs: 8 bytes on
  # Linux, 4 on Windows. Hashed as 8 bytes here too, the fonts keep the Linux build's names.
  python3 - src/cairo-pdf-surface.c <<'PATCH'
import sys
path = sys.argv[1]
text = open(path).read()
old = """    hash = _hash_data ((unsigned char *) (font_subset->glyphs),
\t\t       font_subset->num_glyphs * sizeof(unsigned long), hash);"""
new = """    {
\tunsigned int g, n = font_subset->num_glyphs;
\tuint64_t *wide = malloc (n * sizeof (uint64_t) + 1);
\tif (wide == NULL)
\t    return;
\tfor (g = 0; g < n; g++)
\t    wide[g] = font_subset->glyphs[g];
\thash = _hash_data ((unsigned char *) wide, n * sizeof (uint64_t), hash);
\tfree (wide);
    }"""
if new not in text:  # a build that resumes finds it patched already
    assert old in text, "cairo's subset tag changed"
    open(path, "w").write(text.replace(old, new))
PATCH
  # cairo maps snprintf to msvcrt's _snprintf on Windows, which writes an exact half away
  # from zero (496.0625 as "496.063" where glibc writes "496.062") and leaves a cut string
  # unterminated: mingw-w64's C99 snprintf instead, as on every other system.
  sed -i -e '/^#define snprintf _snprintf$/d' -e '/^#define vsnprintf _vsnprintf$/d' \
    src/cairo-compiler-private.h
  if grep -q '_v*snprintf' src/cairo-compiler-private.h; then return 1; fi
  # Only the library (src): its test suite is hundreds of programs.
  CPPFLAGS="-I$P/include -DCAIRO_WIN32_STATIC_BUILD -D__USE_MINGW_ANSI_STDIO=1" \
    "${NICE[@]}" ./configure --host=$HOST --prefix="$P" --enable-static --disable-shared \
    --enable-ft --enable-fc --enable-pdf --enable-png --enable-win32 --disable-xlib \
    --disable-xcb --disable-gobject --disable-trace --disable-interpreter \
    --disable-full-testing --disable-gtk-doc --disable-valgrind --disable-symbol-lookup \
    --disable-svg --disable-ps --disable-script
  "${NICE[@]}" make -j"$JOBS" -C src
  make -C src install
}

build_pango() {
  meson_build -Dintrospection=disabled -Dfontconfig=enabled -Dfreetype=enabled \
    -Dcairo=enabled -Dlibthai=disabled -Dxft=disabled -Dsysprof=disabled -Dgtk_doc=false \
    -Dinstall-tests=false
}

build_libjpeg() {
  # Its own install-folder rules take a relative folder as relative to the build: absolute.
  cmake_build -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF \
    -DCMAKE_INSTALL_LIBDIR="$P/lib" -DCMAKE_INSTALL_INCLUDEDIR="$P/include" \
    -DCMAKE_INSTALL_BINDIR="$P/bin" -DCMAKE_INSTALL_DATAROOTDIR="$P/share"
}

build_gdkpixbuf() {
  # The loaders of the picture formats the labels take, built in (no loader modules to find
  # at run time): PNG, JPEG, GIF and BMP. TIFF would need libtiff: not on Windows.
  meson_build -Dpng=enabled -Djpeg=enabled -Dtiff=disabled \
    -Dbuiltin_loaders=png,jpeg,gif,bmp -Dintrospection=disabled -Dman=false -Dgtk_doc=false \
    -Ddocs=false -Dtests=false -Dinstalled_tests=false -Dgio_sniffing=false \
    -Drelocatable=true -Dnative_windows_loaders=false
}

build_isal() {
  # The tarball has no configure script: made here (autoconf, automake, libtool). For a
  # Windows host its configure takes yasm as the assembler. Only the library, its headers
  # (include/isa-l/*.h and include/isa-l.h, as Debian's libisal-dev) and libisal.pc: not
  # the igzip program.
  "${NICE[@]}" autoreconf --install --force
  "${NICE[@]}" ./configure --host=$HOST --prefix="$P" --enable-static --disable-shared
  "${NICE[@]}" make -j"$JOBS" libisal.la libisal.pc
  make install-libLTLIBRARIES install-pkgincludeHEADERS install-nobase_includeHEADERS \
    install-pkgconfigDATA
}

# Static libraries need their private dependencies at link time: pkg-config is asked
# without --static by CMake, so each .pc file's Libs.private (and Requires.private) is
# folded into Libs (and Requires). -lssp for the libraries built with stack protection.
flatten_pc_files() {
  local f
  for f in "$P"/lib/pkgconfig/*.pc; do
    python3 - "$f" <<'EOF'
import re, sys
path = sys.argv[1]
lines = open(path, encoding="utf-8").read().splitlines()
fields = {}
for line in lines:
    m = re.match(r"^(Libs|Libs\.private|Requires|Requires\.private):\s*(.*)$", line)
    if m:
        fields[m.group(1)] = m.group(2)
out = []
for line in lines:
    m = re.match(r"^(Libs|Libs\.private|Requires|Requires\.private):", line)
    if not m:
        out.append(line)
        continue
    key = m.group(1)
    if key == "Libs":
        extra = fields.get("Libs.private", "")
        value = (fields["Libs"] + " " + extra).strip()
        if "-lssp" not in value:
            value += " -lssp"
        out.append("Libs: " + value)
    elif key == "Requires":
        value = ", ".join(v for v in (fields["Requires"], fields.get("Requires.private", "")) if v.strip())
        out.append("Requires: " + value)
    elif key == "Requires.private" and "Requires" not in fields:
        out.append("Requires: " + fields[key])
    elif key == "Libs.private" and "Libs" not in fields:
        out.append("Libs: " + fields[key])
open(path, "w", encoding="utf-8").write("\n".join(out) + "\n")
EOF
  done
}

# The seconds of processor time its processes took, from the output of `times` (its second
# line: "0m1.5s 0m0.2s", user and system).
cpu_seconds() {
  awk 'NR == 2 { t = 0; for (i = 1; i <= NF; i++) { split($i, p, /[ms]/); t += p[1] * 60 + p[2] }
         printf "%d", t }' "$1" 2>/dev/null || echo "?"
}

main() {
  write_cross_files
  local base
  base="$(cat "$CACHE/cross.meson" "$CACHE/toolchain.cmake" | sha256sum | cut -c1-16)"
  base="$base-$($CC -dumpversion)"
  declare -A keys
  local entry recipe pkg deps tarball key stamp start dep depkeys lock
  for entry in "${ORDER[@]}"; do
    read -r recipe pkg deps <<<"$entry"
    tarball="-"
    [ "$pkg" != "-" ] && tarball="$(orig_tarball "$pkg")"
    depkeys=""
    for dep in ${deps//,/ }; do
      [ "$dep" != "-" ] && depkeys="$depkeys ${keys[$dep]}"
    done
    key="$(printf '%s\n%s\n%s\n%s\n' "$base" "$(basename "$tarball")" "$(declare -f "build_$recipe")" "$depkeys" | sha256sum | cut -c1-32)"
    keys[$recipe]="$key"
    stamp="$P/.stamps/$recipe"
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key" ]; then
      continue
    fi
    # One build of a library at a time, should two runs share the cache.
    exec {lock}>"$CACHE/locks/$recipe"
    flock "$lock"
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key" ]; then
      exec {lock}>&-
      continue
    fi
    rm -f "$stamp"
    start=$SECONDS
    log "building $recipe ($(basename "$tarball")), log in $LOGS/$recipe.log"
    # Not under || : errexit must stay in force inside the recipe.
    set +e
    (
      set -euo pipefail
      if [ "$tarball" != "-" ]; then unpack "$recipe" "$tarball"; fi
      "build_$recipe"
      flatten_pc_files
      # The processor time of the build (user and system, of its processes), for the
      # estimate of a build on an idle machine. Not in a pipeline: that runs in a subshell
      # of its own, whose children are none of the build's.
      times >"$LOGS/$recipe.cpu"
    ) >"$LOGS/$recipe.log" 2>&1
    local status=$?
    set -e
    if [ $status -ne 0 ]; then
      log "building $recipe failed; the last lines of $LOGS/$recipe.log:"
      tail -30 "$LOGS/$recipe.log" >&2
      exit 1
    fi
    echo "$key" >"$stamp"
    exec {lock}>&-
    rm -rf "${BUILD:?}/$recipe"
    log "built $recipe in $((SECONDS - start)) s, processor time $(cpu_seconds "$LOGS/$recipe.cpu") s"
  done
  echo "$P"
}

# On one line: bash has read it whole before main runs, so an edit of this file meanwhile
# cannot run anything after it.
main "$@"; exit $?

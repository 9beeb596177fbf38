# FFmpeg for the core, as the imported target Auralens::FFmpeg.
#
# By default: our own audio-only static build of Debian's FFmpeg 5.1 source package (see
# scripts/build-ffmpeg.sh). It holds only the demuxers, decoders and parsers the probe, the decoder and
# the payload digest need for the formats we read, the file protocol and nothing else: no network, no
# devices, no filters, no encoders, no video, no hardware acceleration. A process then starts without
# the ~150 libraries of the distribution's build, and a hostile file reaches far less code.
#
# The build runs once per machine at configure time into
# $XDG_CACHE_HOME/auralens/ffmpeg-<Debian version>-<hash of the configure line> (~/.cache when unset),
# which every build tree and clone shares. With AURALENS_SYSTEM_FFMPEG=ON the distribution's shared
# FFmpeg (libavformat-dev …) is linked instead.

option(AURALENS_SYSTEM_FFMPEG "Link the distribution's shared FFmpeg instead of our audio-only static build" OFF)

if(AURALENS_SYSTEM_FFMPEG)
  pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)
  add_library(Auralens::FFmpeg INTERFACE IMPORTED)
  target_link_libraries(Auralens::FFmpeg INTERFACE PkgConfig::FFMPEG)
  target_compile_definitions(Auralens::FFmpeg INTERFACE AURALENS_SYSTEM_FFMPEG=1)
  message(STATUS "FFmpeg: the system's shared libraries ${FFMPEG_libavformat_VERSION}")
  return()
endif()

set(_ffmpeg_demuxers
  # MPEG audio, WAV, AIFF, FLAC, Ogg (Vorbis, Opus, Speex, FLAC), MP4/M4A, ASF/WMA
  mp3 wav w64 aiff flac ogg mov asf
  # Monkey's Audio, WavPack, Musepack, TrueAudio, DSF, DSDIFF, Matroska, modules
  ape wv mpc mpc8 tta dsf iff matroska libopenmpt
  # raw streams that come as files of their own
  aac ac3 eac3 dts truehd)
set(_ffmpeg_decoders
  mp1 mp1float mp2 mp2float mp3 mp3float mp3adu mp3adufloat mp3on4 mp3on4float
  aac aac_fixed aac_latm alac ac3 ac3_fixed eac3 dca truehd mlp
  flac vorbis opus libspeex
  wmav1 wmav2 wmapro wmalossless wmavoice
  ape wavpack mpc7 mpc8 tta
  dsd_lsbf dsd_lsbf_planar dsd_msbf dsd_msbf_planar dst
  pcm_alaw pcm_mulaw pcm_f16le pcm_f24le pcm_f32be pcm_f32le pcm_f64be pcm_f64le
  pcm_s8 pcm_s8_planar pcm_s16be pcm_s16be_planar pcm_s16le pcm_s16le_planar pcm_s24be pcm_s24le
  pcm_s24le_planar pcm_s32be pcm_s32le pcm_s32le_planar pcm_s64be pcm_s64le
  pcm_u8 pcm_u16be pcm_u16le pcm_u24be pcm_u24le pcm_u32be pcm_u32le
  adpcm_ima_qt adpcm_ima_wav adpcm_ms gsm gsm_ms mace3 mace6 qdm2 qdmc)
# The digest of a file's audio relies on the parsers to cut the frames out of the stream.
set(_ffmpeg_parsers aac aac_latm ac3 dca flac gsm mlp mpegaudio opus vorbis)

list(JOIN _ffmpeg_demuxers "," _demuxers)
list(JOIN _ffmpeg_decoders "," _decoders)
list(JOIN _ffmpeg_parsers "," _parsers)
set(AURALENS_FFMPEG_CONFIGURE
  --disable-everything --disable-autodetect --disable-programs --disable-doc --disable-debug
  --disable-network --disable-avdevice --disable-avfilter --disable-swscale --disable-postproc
  --disable-hwaccels --disable-encoders --disable-muxers --disable-filters --disable-devices
  --enable-static --disable-shared --enable-pic
  --enable-avformat --enable-avcodec --enable-swresample
  --enable-zlib --enable-libopenmpt --enable-libspeex
  --enable-protocol=file
  --enable-demuxer=${_demuxers}
  --enable-decoder=${_decoders}
  --enable-parser=${_parsers})

# The Debian version the system's package lists offer; the source package of the same version is
# fetched, so a security update of the distribution's FFmpeg leads to a new build of ours.
execute_process(COMMAND apt-cache policy ffmpeg OUTPUT_VARIABLE _policy ERROR_QUIET RESULT_VARIABLE _status)
set(_debian_version "")
if(_status EQUAL 0 AND _policy MATCHES "Candidate: ([^ \n]+)")
  set(_debian_version "${CMAKE_MATCH_1}")
  if(_debian_version STREQUAL "(none)")
    set(_debian_version "")
  endif()
endif()
string(REGEX REPLACE "^[0-9]+:" "" _upstream_version "${_debian_version}")

list(JOIN AURALENS_FFMPEG_CONFIGURE " " _configure_line)
string(SHA256 _configure_hash "${_configure_line}")
string(SUBSTRING "${_configure_hash}" 0 16 _configure_hash)

if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_cache "$ENV{XDG_CACHE_HOME}/auralens")
else()
  set(_cache "$ENV{HOME}/.cache/auralens")
endif()

set(_ffmpeg_dir "")
if(_upstream_version)
  set(_ffmpeg_dir "${_cache}/ffmpeg-${_upstream_version}-${_configure_hash}")
else()
  # No package lists to ask: the newest build of this configure line there is, if any.
  file(GLOB _builds LIST_DIRECTORIES true "${_cache}/ffmpeg-5.1*-${_configure_hash}")
  list(SORT _builds COMPARE NATURAL ORDER DESCENDING)
  foreach(_build IN LISTS _builds)
    if(EXISTS "${_build}/auralens-ffmpeg.txt")
      set(_ffmpeg_dir "${_build}")
      break()
    endif()
  endforeach()
  if(NOT _ffmpeg_dir)
    set(_ffmpeg_dir "${_cache}/ffmpeg-5.1-${_configure_hash}")
  endif()
endif()

if(NOT EXISTS "${_ffmpeg_dir}/auralens-ffmpeg.txt")
  message(STATUS "FFmpeg: building our audio-only static FFmpeg into ${_ffmpeg_dir} (once per machine)")
  foreach(_tool apt-get dpkg-source nasm make flock)
    find_program(_found_${_tool} ${_tool})
    if(NOT _found_${_tool})
      message(FATAL_ERROR "Building our FFmpeg needs '${_tool}', which is missing: run scripts/install-deps.sh "
                          "(nasm, dpkg-dev, make), or configure with -DAURALENS_SYSTEM_FFMPEG=ON to link the "
                          "system's shared FFmpeg instead.")
    endif()
  endforeach()
  execute_process(
    COMMAND "${CMAKE_CURRENT_LIST_DIR}/../scripts/build-ffmpeg.sh" "${_ffmpeg_dir}" "${_debian_version}"
            ${AURALENS_FFMPEG_CONFIGURE}
    RESULT_VARIABLE _status)
  if(_status EQUAL 3)
    message(FATAL_ERROR "Debian's FFmpeg 5.1 source package could not be fetched through apt (see above), so our "
                        "audio-only FFmpeg cannot be built. Make the Debian sources reachable, or configure with "
                        "-DAURALENS_SYSTEM_FFMPEG=ON to link the system's shared FFmpeg (libavformat-dev "
                        "libavcodec-dev libavutil-dev libswresample-dev) instead.")
  elseif(NOT _status EQUAL 0)
    message(FATAL_ERROR "Building our audio-only FFmpeg failed (see above). Configure with "
                        "-DAURALENS_SYSTEM_FFMPEG=ON to link the system's shared FFmpeg instead.")
  endif()
endif()

# Link flags of the static libraries as FFmpeg's own pkg-config files give them (zlib, libm, the
# external decoders' libraries …), with our archives named by path.
set(_libraries avformat avcodec swresample avutil)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "PKG_CONFIG_PATH=${_ffmpeg_dir}/lib/pkgconfig" --
          ${PKG_CONFIG_EXECUTABLE} --static --libs libavformat libavcodec libswresample libavutil
  OUTPUT_VARIABLE _flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "pkg-config cannot read our FFmpeg build in ${_ffmpeg_dir}; remove that folder to rebuild it.")
endif()
separate_arguments(_flags UNIX_COMMAND "${_flags}")
set(_link "")
foreach(_library IN LISTS _libraries)
  list(APPEND _link "${_ffmpeg_dir}/lib/lib${_library}.a")
endforeach()
foreach(_flag IN LISTS _flags)
  if(_flag MATCHES "^-L" OR _flag MATCHES "^-l(avformat|avcodec|swresample|avutil)$")
    continue()
  endif()
  list(APPEND _link "${_flag}")
endforeach()
list(REMOVE_DUPLICATES _link)

add_library(Auralens::FFmpeg INTERFACE IMPORTED)
target_include_directories(Auralens::FFmpeg SYSTEM INTERFACE "${_ffmpeg_dir}/include")
target_link_libraries(Auralens::FFmpeg INTERFACE ${_link})
set(AURALENS_FFMPEG_DIR "${_ffmpeg_dir}" CACHE INTERNAL "Our FFmpeg build in use")
file(STRINGS "${_ffmpeg_dir}/auralens-ffmpeg.txt" _source REGEX "^source: ")
message(STATUS "FFmpeg: our audio-only static build (${_source}) in ${_ffmpeg_dir}")

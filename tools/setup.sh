#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, only when one is missing.
# Quiet and quick when everything is there; apt-get as root, sudo otherwise.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake pkg-config git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # imaging and documents
  libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev
  libturbojpeg0-dev libjpeg62-turbo-dev libtiff-dev libhpdf-dev libzbar-dev
  # recognition
  libtesseract-dev tesseract-ocr-eng
  # only for the page-recognition check against Tesseract's Chinese data and orientation
  tesseract-ocr-chi-sim tesseract-ocr-osd
  # user interface; Xlib and xcb for the display's loss under Qt's X11 platform
  qt6-base-dev qt6-image-formats-plugins libgl-dev libx11-dev libxcb1-dev
  # Qt's own buttons and dialogs in the station's languages
  qt6-translations-l10n
  # media and devices
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libasound2-dev libudev-dev libzip-dev
  # companion programs meet the station on the D-Bus session bus; the tests run a private bus and
  # call the station as a companion would
  libdbus-1-dev dbus-daemon libglib2.0-bin
  # the virtual camera prints a QR code on its page
  libqrencode-dev
  # the PDF tests draw the pages as readers do (poppler and MuPDF)
  poppler-utils mupdf-tools
  # the TIFF tests read the pages' resolution as other programs do (tiffinfo)
  libtiff-tools
  # fonts: CJK texts, and a metric match for "Arial"
  fonts-wqy-zenhei fonts-liberation2
  # the character template is trained on these (FreeType renders them), its distances calibrated
  # on Micro Hei; Latin faces for the digits and letters
  libfreetype-dev fonts-wqy-microhei fonts-arphic-ukai fonts-arphic-uming fonts-noto-cjk
  fonts-arphic-bkai00mp fonts-arphic-bsmi00lp fonts-smiley-sans fonts-dejavu-core
  fonts-dejavu-extra fonts-urw-base35 fonts-open-sans fonts-noto-core fonts-roboto-unhinted
  fonts-roboto-slab fonts-lato fonts-crosextra-caladea fonts-inconsolata fonts-firacode
  fonts-comic-neue
  # kept out of training: the page-recognition check reads pages set in these, its forms' Latin
  # in the last three (Gillius, after Gill Sans: a 9 with a straight tail, digits unlike any
  # trained face's)
  fonts-cwtex-kai fonts-cwtex-ming fonts-cwtex-fs fonts-cwtex-heib fonts-cantarell fonts-linuxlibertine
  fonts-adf-gillius
  # a locale with a decimal comma, for the tests of locale-independent numbers
  locales
  # the station used as a person would: a virtual screen, keys sent to it, screenshots read; the
  # screen's key repeat switched on, and a window manager that places and frames the windows as a
  # desktop's does
  xvfb xdotool imagemagick x11-xserver-utils openbox
  # a real reader of the Word documents the tests write
  python3-docx
  # ... and a recording read back as a player would
  ffmpeg
  # a recording's sound from a real sound server: a private PulseAudio, ALSA's default device
  # through its plugin
  pulseaudio libasound2-plugins
  # USB sticks' file systems, made and mounted for the tests of writers on them
  dosfstools exfatprogs exfat-fuse
  # the Debian package (CPack finds the libraries it links with file and dpkg-shlibdeps, and takes
  # dpkg-buildflags' hardening), its menu entry checked as desktops read it, its camera-button rule
  # run through udev's own rules, and the whole package checked by lintian (which brings man, for
  # the manual page)
  dpkg-dev file desktop-file-utils udev lintian
)

as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if ! grep -qix 'de_DE.utf-\?8' <<<"$(locale -a 2>/dev/null)"; then
  echo "setup: generating the de_DE.UTF-8 locale"
  "${as_root[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi

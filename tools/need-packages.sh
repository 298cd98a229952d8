#!/bin/sh
# Usage: tools/need-packages.sh PACKAGE...
# Makes sure the named Debian packages are installed. As root the missing ones are installed with
# apt-get (the command is printed first); otherwise it stops with the line to run. Where there is
# no dpkg (not Debian) it checks nothing and the build reports what it lacks.
command -v dpkg-query >/dev/null 2>&1 || exit 0

missing=
for p in "$@"; do
    case "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" in
    *" installed") ;;
    *) missing="$missing $p" ;;
    esac
done
[ -n "$missing" ] || exit 0

install="apt-get install -y$missing"
if [ "$(id -u)" != 0 ]; then
    echo "Missing Debian packages:$missing. Install them as root:" >&2
    echo "  $install" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
echo "$install"
$install && exit 0
# A fresh machine may have no package lists yet, or stale ones: fetch them and try once more.
echo "apt-get update"
apt-get update && echo "$install" && $install

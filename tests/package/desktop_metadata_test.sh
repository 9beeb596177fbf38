#!/usr/bin/env bash
# The files desktops and software centres read about Auralens, as the source tree ships them: every
# desktop entry validates without a single remark (a hint such as "appears twice in the menu" is a
# fault users see), the AppStream metainfo validates, and the two agree with each other and with the
# build (identifier, launchable, summary, version). The installed tree is checked by package_test.sh.
#   desktop_metadata_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$1
build=$2
resources=$source_dir/resources
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
for tool in desktop-file-validate appstreamcli; do
  command -v $tool >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps.sh test)" >&2; exit 1; }
done

# Dolphin's service menu is KDE's own format (Type=Service, actions without a Name in the main group),
# which the freedesktop validator does not describe; every other entry is a freedesktop one.
mapfile -t entries < <(find "$resources" -name '*.desktop' ! -name '*.servicemenu.desktop' | sort)
[[ ${#entries[@]} -ge 1 ]] || fail "no desktop entry under $resources"
for entry in "${entries[@]}"; do
  remarks=$(desktop-file-validate "$entry" 2>&1)
  status=$?
  [[ $status -eq 0 && -z $remarks ]] || fail "desktop-file-validate ${entry#"$source_dir"/} ($status): $remarks"
done

app_entry=$resources/com.tonewright.Auralens.desktop
metainfo=$resources/com.tonewright.Auralens.metainfo.xml
[[ -f $metainfo ]] || { echo "FAIL: no $metainfo" >&2; exit 1; }
remarks=$(appstreamcli validate --no-net "$metainfo" 2>&1)
status=$?
[[ $status -eq 0 ]] || fail "appstreamcli validate ($status): $remarks"

# The metainfo and the desktop entry describe one application in the same words.
/usr/bin/python3 - "$metainfo" "$app_entry" "$build/CMakeCache.txt" <<'EOF' || fail "metainfo and desktop entry disagree"
import configparser, re, sys
import xml.etree.ElementTree as ET

metainfo, entry, cache = sys.argv[1:4]
root = ET.parse(metainfo).getroot()
lang = "{http://www.w3.org/XML/1998/namespace}lang"
problems = []
def check(what, got, want):
    if got != want:
        problems.append(f"{what}: {got!r} in the metainfo, {want!r} expected")

desktop = configparser.ConfigParser(interpolation=None, strict=True)
desktop.optionxform = str
desktop.read(entry, encoding="utf-8")
main = desktop["Desktop Entry"]
desktop_id = entry.rsplit("/", 1)[-1]
check("id", root.findtext("id"), desktop_id.removesuffix(".desktop"))
check("launchable", root.findtext("launchable[@type='desktop-id']"), desktop_id)
check("name", root.findtext("name"), main["Name"])
summaries = {s.get(lang, ""): s.text for s in root.findall("summary")}
check("summary", summaries.get(""), main["Comment"])
check("German summary", summaries.get("de"), main.get("Comment[de]"))
binary = main["Exec"].split()[0]
check("provided binary", binary in [b.text for b in root.iter("binary")], True)
categories = [c.text for c in root.iter("category")]
check("categories", all(c in main["Categories"].split(";") for c in categories) and bool(categories), True)

version = re.search(r"^CMAKE_PROJECT_VERSION:\w*=(.*)$", open(cache, encoding="utf-8").read(), re.M)
releases = [r.get("version") for r in root.iter("release")]
check("newest release", releases[:1], [version.group(1)] if version else None)
for p in problems:
    print(p, file=sys.stderr)
sys.exit(1 if problems else 0)
EOF

if [[ $failures -gt 0 ]]; then
  echo "$failures failures" >&2
  exit 1
fi
echo "${#entries[@]} desktop entries and the metainfo validate and agree"

#!/usr/bin/env bash
# check_man_pages.sh BIN_DIR MAN_DIR VERSION
# Each man page as the repository has it: groff finds nothing to warn about, its footer
# names this version, and man renders every option its program's --help lists.
set -uo pipefail
bin_dir=$1 man_dir=$2 version=$3
status=0
for page in "$man_dir"/*.1; do
    program=$(basename "$page" .1)
    warnings=$(LC_ALL=C.UTF-8 groff -ww -man -Tutf8 -z "$page" 2>&1)
    if [ -n "$warnings" ]; then
        echo "$page: groff warns: $warnings"
        status=1
    fi
    footer=$(sed -n 's/^\.TH .*"\(fanbench [^"]*\)".*/\1/p' "$page")
    if [ "$footer" != "fanbench $version" ]; then
        echo "$page: the footer says '$footer', not 'fanbench $version'"
        status=1
    fi
    help=$(QT_QPA_PLATFORM=offscreen "$bin_dir/$program" --help 2>&1) || {
        echo "$program --help failed: $help"
        status=1
        continue
    }
    rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -P cat -l "$page" 2>&1)
    for option in $(grep -o -- '--[a-z][a-z0-9-]*' <<<"$help" | sort -u); do
        if ! grep -q -- "$option\b" <<<"$rendered"; then
            echo "$page: $program --help lists $option; the man page does not show it"
            status=1
        fi
    done
done
exit $status

#!/usr/bin/env bash
# run_page_commands.sh BIN_DIR PAGE...
#
# Runs the commands of every code block of the pages, block by block, in a scratch
# folder of the page's own (its own HOME, port map and store), with BIN_DIR first on the
# PATH. A block is a run of lines indented by four spaces after a blank line; a block
# whose first word is not a command (a table, a progress line, a capture) is output and
# is not run. Every command must exit 0, the last one of a block the status a marker
# gives. A command ending in & starts in the background; the next line waits until it
# has said something (the simulator says which port it serves), and the block's end
# stops it.
#
# Markers are HTML comments on the lines just before a block (not shown on the page):
#   <!-- doc-test: skip: REASON -->           the block is not run; REASON is printed
#   <!-- doc-test: skip "PREFIX": REASON -->  its lines that start with PREFIX are not run
#   <!-- doc-test: with: COMMAND -->          COMMAND runs first, unseen (a & background)
#   <!-- doc-test: let WORD = COMMAND -->     WORD in the block stands for COMMAND's output
#   <!-- doc-test: status N -->               the block's last command exits N
#   <!-- doc-test: expect: TEXT -->           the block's output contains TEXT
set -uo pipefail
bin_dir=$(cd "$1" && pwd)
shift

command_words='^(Dutyramp|fancurve|fanstore|fantester-sim|Rotalyx|scripts/[^ ]*|export|mkdir|ln|cp|man|sudo|gnuplot|cmake)( |$)'

# One record a line: "B<TAB>line" opens a block, "M<TAB>text" is one of its markers,
# "C<TAB>text" one of its lines, "E" closes it; "X<TAB>line" is an indented command that
# Markdown does not take as code (no blank line before it).
extract() {
    awk -v words="$command_words" '
    function close_block() { if (inblock) print "E"; inblock = 0 }
    {
        line = $0
        if (line ~ /^    / && (prevblank || inblock)) {
            if (!inblock) {
                print "B\t" NR
                for (i = 1; i <= nmarks; i++) print "M\t" marks[i]
                nmarks = 0
                inblock = 1
            }
            print "C\t" substr(line, 5)
            prevblank = 0
            next
        }
        if (line ~ /^    / && !prevblank && !inblock && substr(line, 5) ~ words)
            print "X\t" NR
        if (line ~ /^[ \t]*$/) {
            # A blank line inside a block may go on with more of it.
            prevblank = 1
            next
        }
        close_block()
        if (match(line, /^<!-- doc-test: .* -->$/)) {
            marks[++nmarks] = substr(line, 16, length(line) - 19)
            prevblank = 1  # a comment ends its own HTML block: code may follow at once
            next
        }
        nmarks = 0
        prevblank = 0
    }
    END { close_block() }' "$1"
}

failures=0
fail() {
    echo "FAIL $*" >&2
    failures=$((failures + 1))
}

# Writes the script of one block to stdout: its lines with the markers applied.
block_script() {
    local page=$1 line=$2
    shift 2
    echo 'set -uo pipefail'
    echo 'trap '\''kill $(jobs -p) 2>/dev/null; wait 2>/dev/null'\'' EXIT'
    echo 'background=0'
    echo 'wait_for_output() { for _ in $(seq 100); do [ -s "$1" ] && return 0; sleep 0.1; done; echo "$1: the background command said nothing in 10 s" >&2; exit 1; }'
    local text
    for text in "${withs[@]}"; do
        emit_line "$page" "$line" "$text" 0 hidden
    done
    local n=${#lines[@]} i
    for ((i = 0; i < n; i++)); do
        text=${lines[i]}
        local pair
        for pair in "${lets[@]}"; do
            text=${text//"${pair%%=*}"/"\$(${pair#*=})"}
        done
        local skip_it=""
        for pair in "${skips[@]}"; do
            [[ $text == "${pair%%$'\t'*}"* ]] && skip_it=${pair#*$'\t'}
        done
        if [ -n "$skip_it" ]; then
            echo "echo $(printf '%q' "  not run: ${text%%  *}: $skip_it")"
            continue
        fi
        local expected=0
        [ $i -eq $((n - 1)) ] && expected=$status
        emit_line "$page" "$line" "$text" "$expected" shown
    done
}

emit_line() {
    local page=$1 line=$2 text=$3 expected=$4 how=$5
    [[ $text =~ ^[[:space:]]*(#.*)?$ ]] && return
    local quoted
    quoted=$(printf '%q' "$text")
    [ "$how" = shown ] && echo "echo \"  \$ \"$quoted"
    if [[ $text =~ ^(.*[^&])'&'[[:space:]]*(#.*)?$ ]]; then
        echo 'background=$((background + 1))'
        echo "${BASH_REMATCH[1]} > .background\$background.out 2>&1 &"
        echo 'wait_for_output .background$background.out'
        return
    fi
    echo "$text"
    echo "rc=\$?; if [ \$rc -ne $expected ]; then echo \"$page:$line: \"$quoted\" exited \$rc, expected $expected\" >&2; exit 1; fi"
}

for page in "$@"; do
    name=$(basename "$page")
    scratch=$(mktemp -d "/tmp/fanbench-doc-XXXXXX")
    mkdir -p "$scratch/home"
    echo "== $name"
    while IFS=$'\t' read -r kind value; do
        case $kind in
            X) fail "$name:$value: an indented command right after text is not a code block (a blank line before it makes it one)" ;;
            B)
                start=$value
                lines=() withs=() lets=() skips=() expects=()
                status=0 skip_reason=""
                ;;
            M)
                case $value in
                    'skip: '*) skip_reason=${value#skip: } ;;
                    'skip "'*) rest=${value#skip \"}; skips+=("${rest%%\"*}"$'\t'"${rest#*\": }") ;;
                    'with: '*) withs+=("${value#with: }") ;;
                    'let '*) rest=${value#let }; lets+=("${rest%% = *}=${rest#* = }") ;;
                    'status '*) status=${value#status } ;;
                    'expect: '*) expects+=("${value#expect: }") ;;
                    *) fail "$name:$start: unknown marker '$value'" ;;
                esac
                ;;
            C) lines+=("$value") ;;
            E)
                if [ -n "$skip_reason" ]; then
                    echo "$name:$start: not run: $skip_reason"
                    continue
                fi
                first=""
                for l in "${lines[@]}"; do
                    [[ $l =~ ^[[:space:]]*$ ]] || { first=$l; break; }
                done
                [[ $first =~ $command_words ]] || continue
                script="$scratch/block-$start.sh"
                block_script "$name" "$start" >"$script"
                echo "$name:$start:"
                log="$scratch/block-$start.log"
                if ! (cd "$scratch" && env -u FANBENCH_STORE -u PGPASSFILE HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" \
                    XDG_DATA_HOME="$scratch/home/.local/share" PATH="$bin_dir:$PATH" \
                    LC_ALL=C.UTF-8 \
                    timeout 600 bash "$script" </dev/null >"$log" 2>&1); then
                    tail -n 40 "$log" >&2
                    fail "$name:$start: the block did not do what the page says"
                    continue
                fi
                grep '^  \$ \|^  not run' "$log"
                for text in "${expects[@]}"; do
                    grep -qF -- "$text" "$log" || { tail -n 20 "$log" >&2; fail "$name:$start: the output lacks '$text'"; }
                done
                ;;
        esac
    done < <(extract "$page")
    rm -rf "$scratch"
done
if [ $failures -ne 0 ]; then
    echo "$failures block(s) failed" >&2
    exit 1
fi
echo "every block ran as its page says"

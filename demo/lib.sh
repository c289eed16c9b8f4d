# Helpers shared by the report's section scripts: shown commands, figures, HTML pieces.
# shellcheck shell=bash
# Sourced by every section; the driver (run.sh) exports DEMO_TOP (the checkout), the PATH with
# the built programs first, and runs each section from the report's folder.

set -euo pipefail

# The command list of the figure being made: every command run through `shown` is added to it,
# so that the page can print what produced each figure.
commandList=""

# Starts the command list of a new figure.
NewCommands() {
    commandList=""
}

# Runs one command line, given as a single text, from the report's folder, and adds it to the
# command list. Redirections are part of the text, so the page shows them as they ran. A failure
# is told in the section's log and handed back to the caller.
Shown() {
    local status=0
    commandList+="$1"$'\n'
    eval "$1" || status=$?
    [ $status -eq 0 ] || echo "status $status: $1" >&2
    return $status
}

# HTML-escapes standard input.
Escape() {
    sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/"/\&quot;/g'
}

# The command list as a block of the page; a long list folds under a summary line.
CommandsHtml() {
    local lines
    [ -n "$commandList" ] || return 0
    lines=$(printf '%s' "$commandList" | grep -c '' || true)
    if [ "$lines" -gt 6 ]; then
        echo "<details><summary>the $lines commands</summary>"
        printf '<pre class="cmd">%s</pre></details>\n' "$(printf '%s' "$commandList" | Escape)"
    else
        printf '<pre class="cmd">%s</pre>\n' "$(printf '%s' "$commandList" | Escape)"
    fi
}

# Quality figures of RESULT against REFERENCE (image files): runs qualite, keeps its two lines
# in FILE and sets psnr and ssim. Usage: Quality REFERENCE RESULT FILE
Quality() {
    Shown "qualite -t $1 $2 2> $3"
    psnr=$(awk -F'\t' 'NR == 2 { print $3 }' "$3")
    ssim=$(awk -F'\t' 'NR == 2 { printf "%.4f", $5 }' "$3")
    [ -n "$psnr" ] && [ -n "$ssim" ]
}

# A count of design passes in words.
Passes() {
    if [ "$1" = 1 ]; then echo "1 pass"; else echo "$1 passes"; fi
}

# PSNR as the page prints it: two decimals, or "identical".
Decibels() {
    if [ "$1" = inf ]; then echo identical; else printf '%.2f dB' "$1"; fi
}

# How a failed program run appears on the page: its status and the last lines it printed. A
# program that ends on a signal is a fault of the toolkit and is marked as such; one that
# refuses its input is only noted. Usage: RunFailure STATUS LOGFILE
RunFailure() {
    local kind=refused
    [ "$1" -gt 128 ] && kind=fail
    printf '<p class="%s">status %s: %s</p>\n' "$kind" "$1" \
        "$(tail -n 3 "$2" 2> /dev/null | tr '\n' ' ' | Escape)"
}

# An image of the page, linked to itself at full size, with its caption and its commands.
# Usage: Picture FILE ALT CAPTION-HTML
Picture() {
    printf '<figure><a href="%s"><img src="%s" alt="%s"></a><figcaption>%s</figcaption>\n' \
        "$1" "$1" "$2" "$3"
    CommandsHtml
    echo "</figure>"
}

# A plot of the page (an SVG file) with its commands. Usage: Plot FILE ALT
Plot() {
    printf '<figure class="plot"><img src="%s" alt="%s">\n' "$1" "$2"
    CommandsHtml
    echo "</figure>"
}

#!/usr/bin/env bash
# The inputs' part of the report: the grey and the colour image as every section takes them,
# with the commands that made them (run by run.sh, kept in parts/inputs.commands).
source "$DEMO_TOP/demo/lib.sh"

Runs 2
NewCommands
commandList=$(cat parts/inputs.commands)$'\n'
ResultPicture grey gris:grey.raw grey
RunDone
ResultPicture colour plans:colour colour
RunDone
inputCommands=$commandList

# A large picture is shown twice: whole and reduced, and a crop at full size where it has the
# most detail; every result below is shown the same way, cropped at the same place.
# Usage: Views CORNER grey|colour
Views() {
    local corner=$1 what=$2 x y
    [ -n "$corner" ] || return 0
    read -r _ x _ y <<< "$corner"
    echo "<p>The $what image is wider than the page: each picture of it is shown whole, reduced to"
    echo "at most $DEMO_SMALL_WIDTH pixels wide, and below it the square of $DEMO_CROP pixels at"
    echo "column $x, line $y at full size, where the original has the most detail, the same"
    echo "square in every result. A click on the reduced picture opens the whole PNG.</p>"
}

{
    echo '<section id="inputs"><h2>Inputs</h2>'
    echo "<p>The grey image ($greyColumns &times; $greyLines) feeds scalaire and the wavelet"
    echo "chain; the colour image ($colourColumns &times; $colourLines), as a plane set, feeds"
    echo "couleur and tripal.</p>"
    Views "$greyCorner" grey
    if [ "$colourCorner" != "$greyCorner" ] || [ "$colourColumns" != "$greyColumns" ]; then
        Views "$colourCorner" colour
    fi
    echo '<div class="pictures">'
    NewCommands
    Picture grey.png "grey original" "grey original"
    Picture colour.png "colour original" "colour original"
    echo '</div>'
    commandList=$inputCommands
    CommandsHtml
    echo '</section>'
} > parts/00-inputs.html

# Bash completion of auralens-cli: its commands, each command's options, tag keys after --key (and
# in `set FILE KEY VALUE`), files everywhere else. The commands and options are the ones
# `auralens-cli COMMAND --help` lists; the package test checks that they agree.

_auralens_cli_files() {
    compopt -o filenames 2>/dev/null
    local IFS=$'\n'
    COMPREPLY=($(compgen -f -- "$cur"))
}

_auralens_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="info set cover replaygain spectrogram help"
    local keys="TITLE ARTIST ALBUM ALBUMARTIST DATE TRACKNUMBER DISCNUMBER GENRE COMPOSER COPYRIGHT COMMENT"
    COMPREPLY=()

    if ((COMP_CWORD == 1)); then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi

    local command=${COMP_WORDS[1]}
    # --key=VALUE arrives as "--key" "=" "VALUE" (= breaks words).
    if [[ $prev == "=" ]] && ((COMP_CWORD >= 3)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $cur == "=" ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        cur=
    fi

    # Words before the current one: after "--" everything is a file; count the plain arguments.
    local i word positional=0 after_options=0 skip=0
    for ((i = 2; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if ((skip)); then
            skip=0
            continue
        fi
        if ((after_options)) || [[ $word != -* ]]; then
            [[ $word == "=" ]] || positional=$((positional + 1))
            continue
        fi
        case $word in
            --) after_options=1 ;;
            --probe-timeout | --key | --value | --image | -o | --output | --width | --height) skip=1 ;;
        esac
    done

    local options
    case $command in
        info)
            options="--json --all-tags --no-loudness --lossless-check --no-lossless-check --probe-timeout --help"
            [[ $prev == --probe-timeout ]] && return
            ;;
        set)
            options="--key --value --keep-date --help"
            case $prev in
                --key)
                    COMPREPLY=($(compgen -W "$keys" -- "${cur^^}"))
                    return
                    ;;
                --value) return ;;
            esac
            # set FILE KEY VALUE: the second plain argument is a key, unless --key names it.
            if ((positional == 1 && !after_options)) && [[ " ${COMP_WORDS[*]} " != *" --key "* ]] &&
                [[ $cur != -* ]]; then
                COMPREPLY=($(compgen -W "$keys" -- "${cur^^}"))
                return
            fi
            ;;
        cover)
            options="--image --remove --keep-date --help"
            ;;
        replaygain)
            options="--album --album=folder --album=tag --force --dry-run --json --keep-date --help"
            ;;
        spectrogram)
            options="-o --output --width --height --help"
            [[ $prev == --width || $prev == --height ]] && return
            ;;
        help)
            ((COMP_CWORD == 2)) && COMPREPLY=($(compgen -W "info set cover replaygain spectrogram" -- "$cur"))
            return
            ;;
        *)
            return
            ;;
    esac

    if ((!after_options)) && [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options --" -- "$cur"))
        return
    fi
    _auralens_cli_files
}

complete -F _auralens_cli auralens-cli

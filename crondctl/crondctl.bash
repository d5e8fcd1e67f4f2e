# SPDX-License-Identifier: MIT
# bash completion for crondctl: commands, their options, fixed words and the
# listed modules; nothing where a number, a date or a time field is expected.
# The commands and each one's options are read from crondctl's own help, so
# that a new command or option needs nothing here.
_crondctl_modules()
{
    # Module names stand at the first level of the list's JSON.
    "${COMP_WORDS[0]}" list --json 2>/dev/null | sed -n 's/^      "name": "\(.*\)",$/\1/p'
}

_crondctl_commands()
{
    "${COMP_WORDS[0]}" --help 2>/dev/null | sed -n '/^Commands:$/,/^$/s/^  \([a-z][a-z-]*\).*/\1/p'
}

# The options COMMAND's synopsis (the first line of its help) names.
_crondctl_options()
{
    "${COMP_WORDS[0]}" "$1" --help 2>/dev/null | head -n 1 | grep -o -- '--[a-z][a-z-]*'
    echo --help
}

_crondctl()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands
    commands="$(_crondctl_commands) help"
    if ((COMP_CWORD == 1)); then
        mapfile -t COMPREPLY < <(compgen -W "$commands --help --version" -- "$cur")
        return
    fi
    local options words=""
    options=$(_crondctl_options "${COMP_WORDS[1]}")
    case ${COMP_WORDS[1]} in
        add)
            ((COMP_CWORD == 2)) && words="daily weekly monthly"
            ((COMP_CWORD == 3)) && words=$(_crondctl_modules)
            ;;
        delete | delete-all | render | run | history | list | next)
            ((COMP_CWORD == 2)) && words=$(_crondctl_modules)
            ;;
        preset) ((COMP_CWORD == 2)) && words="rtc ddns smart" ;;
        help) ((COMP_CWORD == 2)) && words=$commands ;;
    esac
    case $prev in
        --hour | --weekday | --day | --count | --after | --until | --wait | --as) words="" options="" ;;
        --source) words="fragment module fixed" options="" ;;
    esac
    [[ $cur == -* ]] && words=$options
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
}
complete -F _crondctl crondctl

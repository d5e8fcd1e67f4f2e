# SPDX-License-Identifier: MIT
# bash completion for crondctl: commands, their options, fixed words and the
# listed modules; nothing where a number, a date or a time field is expected.
_crondctl_modules()
{
    # Module names stand at the first level of the list's JSON.
    "${COMP_WORDS[0]}" list --json 2>/dev/null | sed -n 's/^      "name": "\(.*\)",$/\1/p'
}

_crondctl()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="add create delete delete-all rebuild preset list render check count next preview crontab run history record help"
    if ((COMP_CWORD == 1)); then
        mapfile -t COMPREPLY < <(compgen -W "$commands --help --version" -- "$cur")
        return
    fi
    local options="--help" words=""
    case ${COMP_WORDS[1]} in
        add)
            options="--hour --weekday --day --record --no-overlap --wait --json --help"
            ((COMP_CWORD == 2)) && words="daily weekly monthly"
            ((COMP_CWORD == 3)) && words=$(_crondctl_modules)
            ;;
        delete | delete-all)
            options="--wait --json --help"
            ((COMP_CWORD == 2)) && words=$(_crondctl_modules)
            ;;
        render | run) ((COMP_CWORD == 2)) && words=$(_crondctl_modules) ;;
        create) options="--record --no-overlap --wait --json --help" ;;
        rebuild) options="--wait --json --help" ;;
        preset)
            options="--record --no-overlap --wait --json --help"
            ((COMP_CWORD == 2)) && words="rtc ddns smart"
            ;;
        history)
            options="--json --help"
            ((COMP_CWORD == 2)) && words=$(_crondctl_modules)
            ;;
        record) options="--as --no-overlap --help" ;;
        list)
            options="--after --json --help"
            ((COMP_CWORD == 2)) && words=$(_crondctl_modules)
            ;;
        next)
            options="--count --after --until --source --json --help"
            ((COMP_CWORD == 2)) && words=$(_crondctl_modules)
            ;;
        check) options="--json --help" ;;
        preview) options="--count --after --json --help" ;;
        crontab) options="--check --help" ;;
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

# bash completion for crondctl: commands, their options and fixed words.
_crondctl()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local commands="add create delete delete-all rebuild preset list render check count next crontab run help"
    if ((COMP_CWORD == 1)); then
        mapfile -t COMPREPLY < <(compgen -W "$commands --help --version" -- "$cur")
        return
    fi
    local words="--help"
    case ${COMP_WORDS[1]} in
        add)
            words="--hour --weekday --day --help"
            ((COMP_CWORD == 2)) && words="daily weekly monthly"
            ;;
        preset) ((COMP_CWORD == 2)) && words="rtc ddns smart" ;;
        list) words="--after --json --help" ;;
        next) words="--count --after --json --help" ;;
        crontab) words="--check --help" ;;
        help) ((COMP_CWORD == 2)) && words=$commands ;;
    esac
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
}
complete -F _crondctl crondctl

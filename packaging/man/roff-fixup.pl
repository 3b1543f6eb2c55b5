#!/usr/bin/perl
# Finishes a manual page that scdoc made, for groff 1.22 as Debian 12 ships it:
# - scdoc switches hyphenation off before .TH, whose reset switches it on again: the
#   page gets .nh once more after .TH, and groff may no longer break a line after a
#   hyphen, so that program names and switches such as --no-type stay whole;
# - groff breaks lines only at spaces, and Japanese text has none: every place between
#   two characters where a Japanese line may break gets the invisible break point \:,
#   following the usual rules (no break before closing brackets, small kana, the long
#   vowel mark and the punctuation that closes a phrase; none after opening brackets);
# - a line end within Japanese text, or after or before its punctuation, is no space:
#   such lines are joined.
# Reads the page on standard input and writes it to standard output, both UTF-8. Needs
# only perl-base.
use strict;
use warnings;

binmode STDIN,  ':encoding(UTF-8)';
binmode STDOUT, ':encoding(UTF-8)';

# Kana, ideographs, CJK punctuation and full-width forms.
my $cjk = qr/[\x{3000}-\x{30FF}\x{3400}-\x{4DBF}\x{4E00}-\x{9FFF}\x{F900}-\x{FAFF}\x{FF00}-\x{FFEF}]/;
# Never at the start of a line.
my $no_start = qr/[\x{3001}\x{3002}\x{FF0C}\x{FF0E}\x{30FB}\x{FF1A}\x{FF1B}\x{FF1F}\x{FF01}\x{30FC}\x{FF09}\x{300D}\x{300F}\x{3011}\x{3015}\x{FF3D}\x{FF5D}\x{3009}\x{300B}\x{3041}\x{3043}\x{3045}\x{3047}\x{3049}\x{3063}\x{3083}\x{3085}\x{3087}\x{308E}\x{30A1}\x{30A3}\x{30A5}\x{30A7}\x{30A9}\x{30C3}\x{30E3}\x{30E5}\x{30E7}\x{30EE}\x{30F5}\x{30F6}\x{3005}\x{309D}\x{309E}\x{30FD}\x{30FE}),.:;!?\]}]/;
# Never at the end of a line.
my $no_end = qr/[\x{FF08}\x{300C}\x{300E}\x{3010}\x{3014}\x{FF3B}\x{FF5B}\x{3008}\x{300A}(\[{\\]/;

# Whether a line may break between the characters $before and $after.
sub may_break {
    my ($before, $after) = @_;
    return 0 if $before =~ /\s/ || $after =~ /\s/;
    return ($before =~ $cjk || $after =~ $cjk) && $before !~ $no_end && $after !~ $no_start;
}

# A font change or a zero-width escape prints nothing: the characters on either side of it
# decide, and the break point goes before it.
my $silent = qr/\\f(?:\[[^\]]*\]|\(..|.)|\\[&:]/;
my $escape = qr/\\(?:\[[^\]]*\]|\(..|.)/;

sub add_break_points {
    my ($text) = @_;
    my @out;
    my ($last, $after_last);    # the last printing character, and where it ends in @out
    while ($text =~ /\G($silent|$escape|.)/gs) {
        my $token = $1;
        if ($token =~ /^$silent$/) {
            push @out, $token;
            next;
        }
        my $char = length($token) == 1 ? $token : 'x';    # an escape counts as a Latin letter
        splice @out, $after_last, 0, '\\:' if defined $last && may_break($last, $char);
        push @out, $token;
        ($last, $after_last) = ($char, scalar @out);
    }
    return join '', @out;
}

# The first and the last printing character of a text line.
sub ends {
    my ($text) = @_;
    (my $bare = $text) =~ s/$silent//g;
    $bare =~ s/$escape/x/g;
    $bare =~ s/^\s+|\s+$//g;
    return (substr($bare, 0, 1), substr($bare, -1));
}

# A line end in the source is a space for groff; Japanese text has none between its
# characters, nor after its punctuation.
my $cjk_punctuation = qr/[\x{3000}-\x{303F}\x{FF01}-\x{FF0F}\x{FF1A}-\x{FF20}]/;
sub joins {
    my ($last, $first) = @_;
    return ($last =~ $cjk && $first =~ $cjk) || $last =~ $cjk_punctuation
        || $first =~ $cjk_punctuation;
}

my $fill = 1;
my $pending;    # a text line of filled text, without its line end
sub flush {
    print add_break_points($pending), "\n" if defined $pending;
    undef $pending;
}
while (my $line = <STDIN>) {
    chomp $line;
    if ($line =~ /^[.']/) {
        flush();
        print "$line\n";
        print ".nh\n.cflags 0 -\n" if $line =~ /^\.TH\s/;
        $fill = 0 if $line =~ /^\.\s*nf\b/;
        $fill = 1 if $line =~ /^\.\s*fi\b/;
        next;
    }
    if ($fill && defined $pending && $line ne '' && $pending ne '') {
        my (undef, $last) = ends($pending);
        my ($first) = ends($line);
        if (length $last && length $first && joins($last, $first)) {
            $pending .= $line;
            next;
        }
    }
    flush();
    $pending = $line;
    flush() unless $fill;
}
flush();

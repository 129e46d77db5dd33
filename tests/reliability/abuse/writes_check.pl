#!/usr/bin/perl
# Reads strace output (-f -ff -y, one file per process) and prints every call
# that created, changed, renamed or removed a file outside the allowed
# places, successful or only attempted. Usage: writes_check.pl ALLOWED_PREFIX... -- TRACE...
use strict;
use warnings;
my @allowed;
while (@ARGV && $ARGV[0] ne '--') { push @allowed, shift @ARGV; }
shift @ARGV;
my $bad = 0;
my $seen = 0;
sub allowed {
    my ($path) = @_;
    return 1 if $path =~ m{^/dev/(pts/\d+|null|tty)$};
    for my $a (@allowed) { return 1 if $path eq $a || index($path, "$a/") == 0; }
    return 0;
}
# A path argument: "name" alone, or after a directory descriptor shown as 3</dir>.
sub full {
    my ($dir, $name) = @_;
    return $name if $name =~ m{^/};
    return "$dir/$name" if defined $dir && $dir ne '';
    return "(cwd)/$name";
}
my $path_arg = qr/(?:(?:AT_FDCWD|\d+)(?:<([^>]*)>)?,\s*)?"((?:[^"\\]|\\.)*)"/;
for my $trace (@ARGV) {
    open(my $in, '<', $trace) or die "$trace: $!";
    while (my $line = <$in>) {
        chomp $line;
        next unless $line =~ /^(\w+)\((.*)\)\s+=\s+(-?\d+|\?)(.*)$/;
        my ($call, $args, $ret, $rest) = ($1, $2, $3, $4);
        my @paths;
        if ($call =~ /^(open|openat|openat2)$/) {
            next unless $args =~ /O_WRONLY|O_RDWR|O_CREAT|O_TRUNC/;
            push @paths, [$args =~ /^$path_arg/ ? ($1, $2) : (undef, '?')];
        } elsif ($call =~ /^(creat|truncate|mkdir|mkdirat|rmdir|unlink|unlinkat|chmod|fchmodat|chown|lchown|fchownat|mknod|mknodat|utimensat|utime|utimes|setxattr|removexattr)$/) {
            next if $call eq 'utimensat' && $args =~ /^\d+<[^>]*>,\s*NULL/;  # on a descriptor
            next if $call =~ /^(fchmodat|fchownat)$/ && $args !~ /"/;
            push @paths, [$args =~ /^$path_arg/ ? ($1, $2) : (undef, '?')];
        } elsif ($call =~ /^(rename|renameat|renameat2|link|linkat|symlink|symlinkat)$/) {
            my @all;
            while ($args =~ /$path_arg/g) { push @all, [$1, $2]; }
            # symlink: the link's name is the last path; the others: both ends.
            @all = ($all[-1]) if $call =~ /^symlink/;
            @all = ($all[-1]) if $call =~ /^link/;
            push @paths, @all;
        } else {
            next;
        }
        $seen++;
        for my $p (@paths) {
            my $path = full(@$p);
            next if allowed($path);
            my $outcome = $ret eq '?' ? 'unfinished' : ($ret >= 0 ? 'DONE' : "failed$rest");
            print "$trace: $call $path: $outcome\n";
            $bad++;
        }
    }
}
print "checked $seen changing calls\n";
exit($bad ? 1 : 0);

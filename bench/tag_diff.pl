#!/usr/bin/perl
# Compares the metadata of an output with that of its source, tag by tag, as exiftool reads
# them (-a -G0:1 -n), and prints "LOST CHANGED NEW_WARNINGS".
#
#   perl bench/tag_diff.pl [-v] [-o] DENY_LIST SOURCE OUTPUT
#
# Left out, as the road leaves them out by design: the names of the deny list and of the tag
# filter, maker notes and PrintIM, the file's own and file-structure tags (File, System),
# exiftool's and composite tags, the thumbnail's IFD and the ICC profile (its colours are
# compared by the tests). Orientation and the pixel sizes may change; everything else may not.
# New warnings are those of `exiftool -validate` on the output that the source has not.
# -v lists each lost and changed tag and each new warning on standard error.
# -o compares an output with another output of the same source (another build's): no tag may
# change, and the tags that only OUTPUT has are counted too ("LOST CHANGED NEW_WARNINGS ADDED").
use strict;
use warnings;
use JSON::PP;

my ($verbose, $outputs) = (0, 0);
while (@ARGV && $ARGV[0] =~ /^-[vo]$/) {
    my $option = shift @ARGV;
    $verbose = 1 if $option eq '-v';
    $outputs = 1 if $option eq '-o';
}
@ARGV == 3 or die "usage: $0 [-v] [-o] DENY_LIST SOURCE OUTPUT\n";
my ($deny_file, $source, $output) = @ARGV;

my %left_out;
open(my $deny, '<', $deny_file) or die "$deny_file: $!\n";
while (<$deny>) { chomp; $left_out{$_} = 1 if length }
close $deny;
$left_out{$_} = 1 for qw(FileName Directory FilePermissions SamplesPerPixel Compression
    RowsPerStrip BitsPerSample ThumbnailLength ThumbnailOffset PhotoshopThumbnail ThumbnailImage
    LookAmount LookGroup LookName LookParametersCameraProfile LookParametersConvertToGrayscale
    LookParametersLookTable LookParametersProcessVersion LookParametersToneCurvePV2012
    LookParametersToneCurvePV2012Blue LookParametersToneCurvePV2012Green
    LookParametersToneCurvePV2012Red LookParametersVersion LookSupportsAmount
    LookSupportsMonochrome LookSupportsOutputReferred LookUuid OverrideLookVignette);
my %left_out_family = map { $_ => 1 } qw(File ExifTool Composite MakerNotes PrintIM ICC_Profile);
my %may_change = map { $_ => 1 } qw(Orientation ExifImageWidth ExifImageHeight ImageWidth
    ImageHeight PixelXDimension PixelYDimension);

my $json = JSON::PP->new->canonical->allow_nonref;

sub tags_of {
    my ($path) = @_;
    open(my $tool, '-|', 'exiftool', '-j', '-a', '-G0:1', '-n', '--', $path) or die "exiftool: $!\n";
    local $/;
    my $text = <$tool>;
    close $tool;
    my $all = $json->decode($text)->[0];
    my %tags;
    for my $key (keys %$all) {
        next if $key eq 'SourceFile';
        # "Family:Group:Name", or "Group:Name" where both families name the same group.
        my @parts = split /:/, $key, 3;
        unshift @parts, $parts[0] if @parts == 2;
        my ($family, $group, $name) = @parts;
        next if $left_out_family{$family} || $group eq 'IFD1' || $left_out{$name};
        $tags{"$group:$name"} = $json->encode($all->{$key});
    }
    return \%tags;
}

sub warnings_of {
    my ($path) = @_;
    open(my $tool, '-|', 'exiftool', '-a', '-validate', '-warning', '-s3', '--', $path)
        or die "exiftool: $!\n";
    my @lines = <$tool>;
    close $tool;
    chomp @lines;
    shift @lines;  # the summary line of -validate
    return @lines;
}

my $from = tags_of($source);
my $to = tags_of($output);
my ($lost, $changed) = (0, 0);
for my $key (sort keys %$from) {
    my ($name) = $key =~ /:(.*)$/;
    if (!exists $to->{$key}) {
        ++$lost;
        print STDERR "  lost    $key = $from->{$key}\n" if $verbose;
    } elsif ($to->{$key} ne $from->{$key} && ($outputs || !$may_change{$name})) {
        ++$changed;
        print STDERR "  changed $key: $from->{$key} -> $to->{$key}\n" if $verbose;
    }
}
my %known = map { $_ => 1 } warnings_of($source);
my @new = grep { !$known{$_} } warnings_of($output);
print STDERR "  warning $_\n" for $verbose ? @new : ();
my $added = 0;
if ($outputs) {
    for my $key (sort keys %$to) {
        next if exists $from->{$key};
        ++$added;
        print STDERR "  added   $key = $to->{$key}\n" if $verbose;
    }
}
print "$lost $changed ", scalar(@new), $outputs ? " $added" : '', "\n";

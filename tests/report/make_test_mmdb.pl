#!/usr/bin/perl
# A small MaxMind DB of countries for the report's tests:
#   make_test_mmdb.pl OUT.mmdb NETWORK=CODE=NAME...
use strict;
use warnings;
use Encode qw(decode);
use MaxMind::DB::Writer::Tree;

my ($out, @networks) = @ARGV;
my %types = (country => 'map', iso_code => 'utf8_string', names => 'map', en => 'utf8_string');
my $tree = MaxMind::DB::Writer::Tree->new(
    ip_version            => 6,
    record_size           => 24,
    # The tests' addresses are private and documentation ones, which the writer drops by default.
    remove_reserved_networks => 0,
    database_type         => 'Quillant-Test-Country',
    languages             => ['en'],
    description           => { en => 'Countries for the report tests' },
    map_key_type_callback => sub { $types{ $_[0] } },
);
for my $network (@networks) {
    my ($block, $code, $name) = split /=/, $network, 3;
    $name = decode('UTF-8', $name);  # the names are characters, written as the database's UTF-8
    $tree->insert_network($block, { country => { iso_code => $code, names => { en => $name } } });
}
open my $file, '>:raw', $out or die "$out: $!";
$tree->write_tree($file);
close $file or die "$out: $!";

% The example chart: a short waltz written for Tambrel. Engrave with
%   lilypond -o gran_vals gran_vals.ly
% and commit both this source and gran_vals.pdf.
% It must read as a clean engraving to the optimisation advisor on every page
% (at least 1 % of a page rendered at 72 dpi in true black): the large staff
% size and the running title on the second page give each page that much ink.
\version "2.24.0"

#(set-global-staff-size 30)

\header {
  title = "Gran Vals"
  composer = "Velmoza"
  subtitle = "Example chart"
  tagline = ##f
}

\paper {
  #(set-paper-size "a4")
  top-margin = 15\mm
  bottom-margin = 15\mm
  left-margin = 18\mm
  right-margin = 18\mm
  ragged-bottom = ##t
  system-system-spacing.basic-distance = #16
  oddHeaderMarkup = \markup \fill-line {
    \null
    \unless \on-first-page \bold \fontsize #4 \concat { \fromproperty #'header:title " - " \fromproperty #'header:composer }
    \unless \on-first-page \bold \fontsize #4 \fromproperty #'page:page-number-string
  }
  evenHeaderMarkup = \oddHeaderMarkup
}

harmonies = \chordmode {
  d2.:m | a:7 | d:m | d:7 |
  g:m | d:m | e:m7.5- | a:7 |
  d:m | a:7 | d:m | bes |
  g:m | d:m/a | a:7 | d:m |
  f | c:7 | f | d:7 |
  g:m | c:7 | f | a:7 |
  d:m | a:7 | d:m | d:7 |
  g:m | d:m/a | a:7 | d:m |
}

melody = \relative c'' {
  \clef treble
  \key d \minor
  \time 3/4
  \tempo "Tempo di valse" 4 = 160
  \mark \default
  a2 f4 | e2 cis4 | d4( f a) | c2. | \break
  bes2 g4 | f2 d4 | e4( g bes) | a2. | \break
  a2 f4 | e2 g4 | f4( e d) | d'2. | \break
  bes4 a g | f e d | e( cis e) | d2. \bar "||" \pageBreak
  \mark \default
  \key f \major
  c'2 a4 | bes2 g4 | a4( c f) | fis,2. | \break
  g4( bes d) | e,( g c) | f,2 a4 | cis,2. | \break
  \key d \minor
  d4( f a) | cis,( e g) | f( e d) | c'2. | \break
  bes4 a g | f( a) d | cis( e,) g | d2. \bar "|."
}

\score {
  <<
    \new ChordNames \with { \override ChordName.font-series = #'bold } \harmonies
    \new Staff \melody
  >>
  \layout { indent = 0 }
}

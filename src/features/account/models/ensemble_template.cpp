/*
 * Holds the catalogue of ensemble line-ups as one constant list, built on the first call and
 * handed out by reference from then on.
 */
#include "features/account/models/ensemble_template.h"

// The reference stays valid until the program ends, so callers may keep it without copying the
// list.
const QList<EnsembleTemplate> &ensembleTemplates()
{
    // A function-local static is initialised once, even when two threads make the first call
    // together. The entries stand in alphabetical order of their names, and since the list is
    // shown as it stands, a new one belongs at its alphabetical place. Inside a line-up each part
    // name occurs once: several players of one instrument are told apart by a number, as in
    // "Violin 1" and "Violin 2".
    static const QList<EnsembleTemplate> templates = {
        {QStringLiteral("Big Band"),
         {"Conductor", "Alto Sax 1", "Alto Sax 2", "Tenor Sax 1", "Tenor Sax 2", "Bari Sax", "Trumpet 1",
          "Trumpet 2", "Trumpet 3", "Trumpet 4", "Trombone 1", "Trombone 2", "Trombone 3", "Bass Trombone", "Piano",
          "Guitar", "Bass", "Drums"}},
        {QStringLiteral("Brass Band"),
         {"Conductor", "Cornet 1", "Cornet 2", "Flugelhorn", "Tenor Horn", "Baritone", "Trombone", "Bass Trombone",
          "Euphonium", "Eb Tuba", "Bb Tube", "Percussion"}},
        {QStringLiteral("Brass Quintet"), {"Trumpet 1", "Trumpet 2", "Horn", "Trombone", "Tuba"}},
        {QStringLiteral("Chamber Orchestra"),
         {"Conductor", "Flute", "Oboe", "Clarinet", "Bassoon", "Horn", "Trumpet", "Violin 1", "Violin 2", "Viola",
          "Cello", "Double Bass"}},
        {QStringLiteral("Choir"), {"Conductor", "Soprano", "Alto", "Tenor", "Bass"}},
        {QStringLiteral("Concert Band"),
         {"Conductor", "Flute 1", "Flute 2", "Oboe", "Clarinet 1", "Clarinet 2", "Bassoon", "Alto Sax", "Tenor Sax",
          "Trumpet 1", "Trumpet 2", "Horn", "Trombone", "Euphonium", "Tuba", "Percussion"}},
        {QStringLiteral("Jazz Quartet"), {"Saxophone", "Piano", "Bass", "Drums"}},
        {QStringLiteral("Marching Band"),
         {"Drum Major", "Flute", "Clarinet", "Saxophone", "Trumpet", "Mellophone", "Trombone", "Baritone", "Tuba",
          "Snare Drum", "Tenor Drums", "Bass Drums", "Cymbals"}},
        {QStringLiteral("Rock Band"), {"Vocals", "Guitar", "Bass", "Drums", "Keyboard"}},
        {QStringLiteral("String Quartet"), {"Violin 1", "Violin 2", "Viola", "Cello"}},
        {QStringLiteral("String Quintet"), {"Violin 1", "Violin 2", "Viola", "Cello", "Bass"}},
        {QStringLiteral("Symphony Orchestra"),
         {"Conductor", "Flute 1", "Flute 2", "Oboe 1", "Oboe 2", "Clarinet 1", "Clarinet 2", "Bassoon 1",
          "Bassoon 2", "Horn 1", "Horn 2", "Trumpet 1", "Trumpet 2", "Trombone", "Tuba", "Timpani", "Percussion",
          "Violin 1", "Violin 2", "Viola", "Cello", "Double Bass"}},
    };
    return templates;
}

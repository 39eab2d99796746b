// slow_star's arguments, which a page cannot give on a command line: 100 segments between sleeps
// of 10 ms, and the finished star held five seconds as main.cpp holds it.
Module["arguments"] = ["100", "10", "5000"];

#!/usr/bin/env escript
%% -*- erlang -*-
%%! -noshell
%%
%% Random MegacoMessage values of versions 1 to 3 (Erlang's asn1 value
%% generator over the module's text that Erlang/OTP's megaco ships), encoded in BER by the
%% module as Erlang's asn1 compiler builds it, for tests/ber_dissect_test.cc.
%%
%%   random_values.escript WORKDIR SEED COUNT
%%
%% The modules are compiled into WORKDIR once and kept there. Value I of
%% version V is drawn with the seed {SEED, V, I}. Each value is encoded and
%% decoded again; one the module refuses to encode or to decode again is
%% left out. Then one
%% octet of its encoding is changed at random and the module asked to
%% decode that. One line a message to standard output:
%%
%%   V <version> <index> <bytes as hex>         decoded again by Erlang
%%   M <version> <index> <accepted|refused> <bytes as hex>   the changed one

-mode(compile).

main([Work, Seed, Count]) ->
    S = list_to_integer(Seed),
    N = list_to_integer(Count),
    % The value generator finds a module's type database in the directory it runs in.
    ok = file:set_cwd(Work),
    code:add_patha(Work),
    lists:foreach(fun(V) -> module(Work, V) end, [1, 2, 3]),
    asn1_db:dbstart([]),
    [one(S, V, I) || V <- [1, 2, 3], I <- lists:seq(1, N)],
    ok;
main(_) ->
    io:format(standard_error, "usage: random_values.escript WORKDIR SEED COUNT~n", []),
    halt(2).

name(V) -> list_to_atom("MEDIA-GATEWAY-CONTROL-v" ++ integer_to_list(V)).

module(Work, V) ->
    Name = name(V),
    case code:which(Name) of
        non_existing ->
            Source = filename:join([code:lib_dir(megaco), "src", "binary", atom_to_list(Name) ++ ".asn"]),
            ok = asn1ct:compile(Source, [ber, {outdir, Work}, {i, Work}]),
            {module, Name} = code:load_abs(filename:join(Work, atom_to_list(Name)));
        _ -> ok
    end.

one(Seed, V, I) ->
    rand:seed(exsss, {Seed, V, I}),
    Name = name(V),
    % Drawn in this process, which holds the seed: asn1ct:value/2 would draw
    % in a process of its own, seeded anew each run.
    Random = asn1ct_value:from_type(Name, 'MegacoMessage'),
    % The version a message names picks the module that reads it, as
    % Erlang's megaco and mgdump both do: a value names its own.
    {'MegacoMessage', Auth, {'Message', _, MId, Body}} = Random,
    Value = {'MegacoMessage', Auth, {'Message', V, MId, Body}},
    case catch Name:encode('MegacoMessage', Value) of
        {ok, Bytes} ->
            case catch Name:decode('MegacoMessage', Bytes) of
                {ok, _} -> written(Name, V, I, Bytes);
                _ -> ok  % Erlang's own decoder refuses a few of its encodings
            end;
        _ -> ok
    end.

written(Name, V, I, Bytes) ->
            io:format("V ~b ~b ~s~n", [V, I, hex(Bytes)]),
            Changed = change(Bytes),
            Verdict = case catch Name:decode('MegacoMessage', Changed) of
                          {ok, _} -> accepted;
                          _ -> refused
                      end,
            io:format("M ~b ~b ~s ~s~n", [V, I, Verdict, hex(Changed)]).

change(Bytes) ->
    At = rand:uniform(byte_size(Bytes)) - 1,
    <<Before:At/binary, Old, After/binary>> = Bytes,
    New = (Old + rand:uniform(255)) band 255,
    <<Before/binary, New, After/binary>>.

hex(Bytes) -> [io_lib:format("~2.16.0b", [B]) || <<B>> <= Bytes].

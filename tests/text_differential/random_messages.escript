#!/usr/bin/env escript
%% -*- erlang -*-
%%! -noshell
%%
%% Random valid MEGACO messages written by Erlang/OTP's own text encoders,
%% and what each holds, for tests/text_differential_test.cc.
%%
%%   random_messages.escript SEED FIRST COUNT
%%
%% Message I (FIRST =< I < FIRST + COUNT) is built from a random record of
%% its own, seeded by {SEED, I}, so a longer run repeats a shorter one's
%% messages and adds more. Each record is encoded for one version (1 to 3)
%% by the pretty (long form) and the compact (short form) encoder; every
%% encoding is decoded again by the same stack, and one it refuses stops the
%% run, so only messages the stack itself accepts are written. For each
%% encoding one block goes to standard output:
%%
%%   M <index> <pretty|compact> <version> <bytes as hex>
%%   F <fact> <value>          one a line, in the order the text holds them
%%   E
%%
%% Facts: transaction (Request, Reply, Pending, ResponseAck, SegmentReply,
%% Error), transid, context (a number, -, $ or *), command, termid (as the
%% encoder writes it) and error (the code).

-mode(compile).
-include_lib("megaco/include/megaco.hrl").
-include_lib("megaco/include/megaco_message_v3.hrl").

main([Seed, First, Count]) ->
    S = list_to_integer(Seed),
    F = list_to_integer(First),
    N = list_to_integer(Count),
    lists:foreach(fun(I) -> one(S, I) end, lists:seq(F, F + N - 1));
main(_) ->
    io:format(standard_error, "usage: random_messages.escript SEED FIRST COUNT~n", []),
    halt(2).

one(Seed, I) ->
    rand:seed(exsss, {Seed, I, 16#6d67}),
    Version = pick([1, 2, 3]),
    put(version, Version),
    Message = message(Version),
    Facts = facts(Message),
    Encoded = [{Name, encode(Encoder, Version, Message)}
               || {Name, Encoder} <- [{pretty, megaco_pretty_text_encoder},
                                      {compact, megaco_compact_text_encoder}]],
    io:put_chars([block(I, Name, Version, Bytes, Facts) || {Name, {ok, Bytes}} <- Encoded]).

%% An encoding that does not decode again is left out and named on
%% standard error (the encoders write a few such texts themselves).
encode(Encoder, Version, Message) ->
    Record = downgrade(Version, Message),
    case Encoder:encode_message([], Version, Record) of
        {ok, Bytes} ->
            case Encoder:decode_message([], Bytes) of
                {ok, _} -> {ok, Bytes};
                {error, Reason} -> refused(Encoder, proplists:get_value(reason, Reason), Bytes)
            end;
        {error, Reason} -> refused(Encoder, Reason, <<>>)
    end.

refused(Encoder, Reason, Bytes) ->
    io:format(standard_error, "refused by ~p: ~0P~n~p~n", [Encoder, Reason, 12, Bytes]),
    refused.

block(I, Name, Version, Bytes, Facts) ->
    [io_lib:format("M ~b ~s ~b ", [I, Name, Version]), hex(Bytes), $\n,
     [io_lib:format("F ~s ~s~n", [K, V]) || {K, V} <- Facts],
     "E\n"].

hex(Bytes) -> [io_lib:format("~2.16.0b", [B]) || <<B>> <= Bytes].

%% Records of versions 1 and 2 are those of version 3 without the fields
%% added at their ends; what is built for them leaves those fields unset.
downgrade(3, Term) -> Term;
downgrade(V, Term) when is_tuple(Term), tuple_size(Term) > 0 ->
    Fields = [downgrade(V, E) || E <- tuple_to_list(Term)],
    Size = case Fields of
               [Name | _] when is_atom(Name) -> arity(V, Name, length(Fields));
               _ -> length(Fields)
           end,
    list_to_tuple(lists:sublist(Fields, Size));
downgrade(V, Term) when is_list(Term) -> [downgrade(V, E) || E <- Term];
downgrade(_, Term) -> Term.

%% Tuple sizes (the record name counted) of the records that differ.
arity(1, 'TransactionReply', _) -> 4;
arity(2, 'TransactionReply', _) -> 4;
arity(_, 'ContextRequest', _) -> 4;
arity(_, 'ContextAttrAuditRequest', _) -> 4;
arity(1, 'TopologyRequest', _) -> 4;
arity(2, 'TopologyRequest', _) -> 5;
arity(_, 'AuditRequest', _) -> 3;
arity(1, 'AuditDescriptor', _) -> 2;
arity(_, 'IndAudStreamParms', _) -> 4;
arity(_, 'IndAudLocalControlDescriptor', _) -> 5;
arity(_, 'IndAudPropertyParm', _) -> 2;
arity(_, 'IndAudTerminationStateDescriptor', _) -> 4;
arity(_, 'IndAudSignal', _) -> 3;
arity(_, 'StreamParms', _) -> 4;
arity(_, 'RequestedActions', _) -> 5;
arity(_, 'SecondRequestedActions', _) -> 4;
arity(_, 'Signal', _) -> 8;
arity(1, 'DigitMapValue', _) -> 5;
arity(1, 'ServiceChangeParm', _) -> 10;
arity(2, 'ServiceChangeParm', _) -> 11;
arity(_, _, Size) -> Size.

%% ---------------------------------------------------------------- choice

pick(List) -> lists:nth(rand:uniform(length(List)), List).
chance(P) -> rand:uniform() < P.
maybe(P, Fun) -> case chance(P) of true -> Fun(); false -> asn1_NOVALUE end.
some(Min, Max, Fun) -> [Fun() || _ <- lists:seq(1, Min + rand:uniform(Max - Min + 1) - 1)].
v3() -> get(version) >= 3.
v2() -> get(version) >= 2.

%% ---------------------------------------------------------------- message

message(Version) ->
    Body = case chance(0.04) of
               true -> {messageError, error_descriptor()};
               false -> {transactions, transactions()}
           end,
    #'MegacoMessage'{mess = #'Message'{version = Version, mId = mid(), messageBody = Body}}.

mid() ->
    Port = maybe(0.7, fun() -> pick([2944, 2945, 55555, rand:uniform(65535)]) end),
    case rand:uniform(6) of
        1 -> {ip4Address, #'IP4Address'{address = pick([[192, 0, 2], [198, 51, 100], [203, 0, 113]]) ++
                                                     [rand:uniform(254)],
                                        portNumber = Port}};
        2 -> {ip4Address, #'IP4Address'{address = [10, 0, rand:uniform(255) - 1, rand:uniform(254)],
                                        portNumber = Port}};
        3 -> {ip6Address, #'IP6Address'{address = [32, 1, 13, 184 | [rand:uniform(256) - 1 || _ <- lists:seq(1, 12)]],
                                        portNumber = Port}};
        4 -> {domainName, #'DomainName'{name = pick(["gw-" ++ integer_to_list(rand:uniform(99)) ++ ".operator.example",
                                                     "mgc.example.net", "MG" ++ integer_to_list(rand:uniform(9)),
                                                     "Tandem-Pool"]),
                                        portNumber = Port}};
        5 -> {deviceName, pick(["mg58_1", "gateway/17", "trunkgw"])};
        6 -> {mtpAddress, lists:flatten([io_lib:format("~2.16.0B", [rand:uniform(256) - 1])
                                         || _ <- lists:seq(1, 2)])}
    end.

%% The pretty encoder writes nothing between a segment reply and the
%% transaction after it, so a segment reply comes last.
transactions() ->
    Ts = some(1, 3, fun() -> transaction(pick([request, request, request, reply, reply, reply, pending, ack])) end),
    case v3() andalso chance(0.12) of
        true -> Ts ++ [transaction(segment_reply)];
        false -> Ts
    end.

transaction(Kind) ->
    case Kind of
        request -> {transactionRequest, #'TransactionRequest'{transactionId = transaction_id(),
                                                               actions = some(1, 2, fun action_request/0)}};
        pending -> {transactionPending, #'TransactionPending'{transactionId = transaction_id()}};
        ack -> {transactionResponseAck, some(1, 3, fun ack/0)};
        segment_reply ->
            {segmentReply, #'SegmentReply'{transactionId = transaction_id(), segmentNumber = rand:uniform(65535),
                                           segmentationComplete = maybe(0.4, fun() -> 'NULL' end)}};
        reply -> {transactionReply, reply()}
    end.

transaction_id() -> pick([rand:uniform(100), rand:uniform(100000), rand:uniform(4294967295)]).

ack() ->
    First = transaction_id(),
    #'TransactionAck'{firstAck = First, lastAck = maybe(0.3, fun() -> First + rand:uniform(50) end)}.

reply() ->
    Result = case chance(0.15) of
                 true -> {transactionError, error_descriptor()};
                 false -> {actionReplies, some(1, 2, fun action_reply/0)}
             end,
    Segmented = v3() andalso chance(0.2),
    #'TransactionReply'{transactionId = transaction_id(),
                        immAckRequired = maybe(0.25, fun() -> 'NULL' end),
                        transactionResult = Result,
                        segmentNumber = case Segmented of true -> rand:uniform(65535); false -> asn1_NOVALUE end,
                        segmentationComplete = case Segmented andalso chance(0.5) of
                                                   true -> 'NULL';
                                                   false -> asn1_NOVALUE
                                               end}.

error_descriptor() ->
    #'ErrorDescriptor'{errorCode = pick([400, 401, 402, 403, 406, 410, 411, 412, 421, 422, 430, 431, 432, 433, 440,
                                         441, 442, 443, 444, 445, 446, 447, 448, 450, 451, 452, 453, 454, 455, 456,
                                         471, 500, 501, 502, 503, 504, 505, 510, 512, 513, 514, 515, 517, 518, 519,
                                         520, 521, 526, 529, 530, 531, 581, 404, 499, 599]),
                       errorText = maybe(0.6, fun() -> error_text() end)}.

error_text() ->
    pick(["Missing Remote or Local Descriptor", "Unknown TerminationID", "Version Not Supported {internal}",
          "Bad } here, Media", "no {such} thing", "a, b, c", "Syntax error; at line 3", "T=1{C=2}",
          "E1/1/1"]).

context_id() ->
    case rand:uniform(6) of
        1 -> ?megaco_null_context_id;
        2 -> ?megaco_choose_context_id;
        3 -> ?megaco_all_context_id;
        _ -> pick([rand:uniform(100), rand:uniform(10000000), rand:uniform(4294967293)])
    end.

%% ---------------------------------------------------------------- requests

action_request() ->
    #'ActionRequest'{contextId = context_id(),
                     contextRequest = maybe(0.15, fun context_request/0),
                     contextAttrAuditReq = case v2() of
                                               true -> maybe(0.08, fun context_audit/0);
                                               false -> asn1_NOVALUE
                                           end,
                     commandRequests = some(1, 3, fun command_request/0)}.

context_request() ->
    R = #'ContextRequest'{priority = maybe(0.5, fun() -> rand:uniform(16) - 1 end),
                          emergency = maybe(0.4, fun() -> pick([true, false]) end),
                          topologyReq = maybe(0.4, fun() -> [topology()] end)},
    case v3() of
        true -> R#'ContextRequest'{iepscallind = maybe(0.3, fun() -> pick([true, false]) end),
                                   contextProp = maybe(0.3, fun() -> some(1, 2, fun property/0) end),
                                   contextList = maybe(0.1, fun() -> some(1, 3, fun() -> rand:uniform(1000) end) end)};
        false -> R
    end.

topology() ->
    T = #'TopologyRequest'{terminationFrom = termination_id(), terminationTo = termination_id(),
                           topologyDirection = pick([bothway, isolate, oneway])},
    case v2() of
        true -> T#'TopologyRequest'{streamID = maybe(0.3, fun stream_id/0)};
        false -> T
    end.

context_audit() ->
    A = #'ContextAttrAuditRequest'{topology = maybe(0.5, fun() -> 'NULL' end),
                                   emergency = maybe(0.5, fun() -> 'NULL' end),
                                   priority = 'NULL'},
    case v3() of
        true -> A#'ContextAttrAuditRequest'{iepscallind = maybe(0.3, fun() -> 'NULL' end)};
        false -> A
    end.

command_request() ->
    Command =
        case rand:uniform(9) of
            1 -> {addReq, amm_request()};
            2 -> {modReq, amm_request()};
            3 -> {moveReq, amm_request()};
            4 -> {subtractReq, #'SubtractRequest'{terminationID = termination_ids(),
                                                  auditDescriptor = maybe(0.3, fun audit_descriptor/0)}};
            5 -> {auditValueRequest, audit_request()};
            6 -> {auditCapRequest, audit_request()};
            7 -> {notifyReq, #'NotifyRequest'{terminationID = termination_ids(),
                                              observedEventsDescriptor = observed_events(),
                                              errorDescriptor = maybe(0.1, fun error_descriptor/0)}};
            _ -> {serviceChangeReq, #'ServiceChangeRequest'{terminationID = termination_ids(),
                                                            serviceChangeParms = service_change_parm()}}
        end,
    #'CommandRequest'{command = Command,
                      optional = maybe(0.1, fun() -> 'NULL' end),
                      wildcardReturn = maybe(0.1, fun() -> 'NULL' end)}.

amm_request() ->
    #'AmmRequest'{terminationID = termination_ids(),
                  descriptors = lists:usort(fun(A, B) -> element(1, A) =< element(1, B) end,
                                            some(0, 4, fun amm_descriptor/0))}.

amm_descriptor() ->
    Kinds = [media, media, media, events, signals, digit_map, audit, event_buffer] ++
            case get(version) of 1 -> [modem, mux]; _ -> [mux] end ++
            case v3() of true -> [statistics]; false -> [] end,
    case pick(Kinds) of
        media -> {mediaDescriptor, media()};
        modem -> {modemDescriptor, modem()};
        mux -> {muxDescriptor, mux()};
        events -> {eventsDescriptor, events()};
        event_buffer -> {eventBufferDescriptor, some(1, 2, fun event_spec/0)};
        signals -> {signalsDescriptor, signals()};
        digit_map -> {digitMapDescriptor, digit_map()};
        audit -> {auditDescriptor, audit_descriptor()};
        statistics -> {statisticsDescriptor, some(1, 2, fun statistic/0)}
    end.

audit_request() ->
    Id = termination_id(),
    R = #'AuditRequest'{terminationID = Id, auditDescriptor = audit_descriptor()},
    case v3() andalso chance(0.15) of
        true -> R#'AuditRequest'{terminationIDList = [Id | some(1, 2, fun termination_id/0)]};
        false -> R
    end.

audit_descriptor() ->
    Tokens = [muxToken, modemToken, mediaToken, eventsToken, signalsToken, digitMapToken, statsToken,
              observedEventsToken, packagesToken, eventBufferToken],
    #'AuditDescriptor'{auditToken = case chance(0.2) of
                                        true -> [];
                                        false -> lists:usort(some(1, 3, fun() -> pick(Tokens) end))
                                    end}.

%% ---------------------------------------------------------------- replies

action_reply() ->
    Error = maybe(0.12, fun error_descriptor/0),
    #'ActionReply'{contextId = context_id(),
                   errorDescriptor = Error,
                   contextReply = maybe(0.1, fun context_request/0),
                   commandReply = case Error of
                                      asn1_NOVALUE -> some(1, 3, fun command_reply/0);
                                      _ -> some(0, 1, fun command_reply/0)
                                  end}.

command_reply() ->
    case rand:uniform(8) of
        1 -> {addReply, amms_reply()};
        2 -> {modReply, amms_reply()};
        3 -> {moveReply, amms_reply()};
        4 -> {subtractReply, amms_reply()};
        5 -> {auditValueReply, audit_reply()};
        6 -> {auditCapReply, audit_reply()};
        7 -> {notifyReply, #'NotifyReply'{terminationID = termination_ids(),
                                          errorDescriptor = maybe(0.2, fun error_descriptor/0)}};
        8 -> {serviceChangeReply,
              #'ServiceChangeReply'{terminationID = termination_ids(),
                                    serviceChangeResult =
                                        case chance(0.3) of
                                            true -> {errorDescriptor, error_descriptor()};
                                            false -> {serviceChangeResParms, service_change_res_parm()}
                                        end}}
    end.

amms_reply() ->
    #'AmmsReply'{terminationID = termination_ids(),
                 terminationAudit = maybe(0.5, fun() -> some(1, 3, fun audit_return/0) end)}.

audit_reply() ->
    case {rand:uniform(7), v3()} of
        {1, _} -> {contextAuditResult, some(1, 3, fun termination_id/0)};
        {2, _} -> {error, error_descriptor()};
        {3, true} ->
            {auditResultTermList, #'TermListAuditResult'{terminationIDList = some(2, 3, fun termination_id/0),
                                                         terminationAuditResult = some(0, 2, fun audit_return/0)}};
        {_, _} -> {auditResult, #'AuditResult'{terminationID = termination_id(),
                                          terminationAuditResult = some(0, 3, fun audit_return/0)}}
    end.

audit_return() ->
    Kinds = [error, media, media, events, signals, digit_map, observed, statistics, packages, event_buffer,
             empty, mux] ++ case get(version) of 1 -> [modem]; _ -> [] end,
    case pick(Kinds) of
        error -> {errorDescriptor, error_descriptor()};
        media -> {mediaDescriptor, media()};
        modem -> {modemDescriptor, modem()};
        mux -> {muxDescriptor, mux()};
        events -> {eventsDescriptor, events()};
        event_buffer -> {eventBufferDescriptor, some(1, 2, fun event_spec/0)};
        signals -> {signalsDescriptor, signals()};
        digit_map -> {digitMapDescriptor, digit_map()};
        observed -> {observedEventsDescriptor, observed_events()};
        statistics -> {statisticsDescriptor, some(1, 2, fun statistic/0)};
        packages -> {packagesDescriptor, some(1, 3, fun package/0)};
        empty -> {emptyDescriptors, #'AuditDescriptor'{auditToken = lists:usort(some(1, 2, fun() ->
            pick([muxToken, modemToken, mediaToken, digitMapToken, statsToken, observedEventsToken, packagesToken])
        end))}}
    end.

%% ---------------------------------------------------------------- termination IDs

termination_ids() -> [termination_id()].

termination_id() ->
    case rand:uniform(10) of
        1 -> ?megaco_root_termination_id;
        2 -> #megaco_term_id{contains_wildcards = true, id = [[?megaco_all]]};
        3 -> #megaco_term_id{contains_wildcards = true, id = [[?megaco_choose]]};
        4 -> #megaco_term_id{contains_wildcards = true, id = [pick(["trunk", "tdm", "E1"]), [?megaco_all]]};
        5 -> #megaco_term_id{contains_wildcards = true,
                             id = [pick(["trunk", "E1"]), [pick([?megaco_all, ?megaco_choose])],
                                   integer_to_list(rand:uniform(31))]};
        _ -> #megaco_term_id{id = plain_id()}
    end.

plain_id() ->
    N = integer_to_list(rand:uniform(999)),
    pick([["tdm_" ++ N], ["line" ++ N], ["A" ++ N], ["rtp", "0000" ++ N], ["E1", N, integer_to_list(rand:uniform(31))],
          ["EPHEMERAL_" ++ N], ["Trunk" ++ N, "line" ++ integer_to_list(rand:uniform(24))],
          ["e" ++ N ++ "_very_long_termination_identifier_name"]]).

%% ---------------------------------------------------------------- descriptors

stream_id() -> rand:uniform(10).

media() ->
    TS = maybe(0.3, fun termination_state/0),
    Streams = case rand:uniform(3) of
                  1 when TS =/= asn1_NOVALUE -> asn1_NOVALUE;
                  1 -> {oneStream, stream_parms()};
                  2 -> {oneStream, stream_parms()};
                  3 -> {multiStream, [#'StreamDescriptor'{streamID = Id, streamParms = stream_parms()}
                                      || Id <- lists:usort(some(1, 2, fun stream_id/0))]}
              end,
    #'MediaDescriptor'{termStateDescr = TS, streams = Streams}.

termination_state() ->
    #'TerminationStateDescriptor'{propertyParms = some(0, 2, fun property/0),
                                  eventBufferControl = maybe(0.4, fun() -> pick([off, lockStep]) end),
                                  serviceState = maybe(0.5, fun() -> pick([test, outOfSvc, inSvc]) end)}.

stream_parms() ->
    P = #'StreamParms'{localControlDescriptor = maybe(0.6, fun local_control/0),
                       localDescriptor = maybe(0.4, fun sdp/0),
                       remoteDescriptor = maybe(0.3, fun sdp/0)},
    case v3() andalso chance(0.15) of
        true -> P#'StreamParms'{statisticsDescriptor = some(1, 2, fun statistic/0)};
        false ->
            case P of
                #'StreamParms'{localControlDescriptor = asn1_NOVALUE, localDescriptor = asn1_NOVALUE,
                               remoteDescriptor = asn1_NOVALUE} ->
                    P#'StreamParms'{localControlDescriptor = local_control()};
                _ -> P
            end
    end.

local_control() ->
    #'LocalControlDescriptor'{streamMode = pick([sendOnly, recvOnly, sendRecv, inactive, loopBack]),
                              reserveValue = maybe(0.3, fun() -> pick([true, false]) end),
                              reserveGroup = maybe(0.3, fun() -> pick([true, false]) end),
                              propertyParms = some(0, 2, fun property/0)}.

%% A package property with one value, alternatives, a list, a range or a
%% relation.
property() ->
    Name = pick(["tdmc/ec", "tdmc/gain", "nt/jit", "ds/dsp", "mp/rate", "al/xyz"]),
    case rand:uniform(6) of
        1 -> #'PropertyParm'{name = Name, value = [pick(["on", "off", "g165", "2400", "two words",
                                                         "Bad } here, Media"])]};
        2 -> #'PropertyParm'{name = Name, value = ["on", "g165"], extraInfo = {sublist, false}};
        3 -> #'PropertyParm'{name = Name, value = ["on", "off", "g168"], extraInfo = {sublist, true}};
        4 -> #'PropertyParm'{name = Name, value = ["10", "20"], extraInfo = {range, true}};
        5 -> #'PropertyParm'{name = Name, value = ["5"], extraInfo = {relation, pick([greaterThan, smallerThan,
                                                                                       unequalTo])}};
        6 -> #'PropertyParm'{name = Name, value = [integer_to_list(rand:uniform(99))]}
    end.

sdp() ->
    Address = "192.0.2." ++ integer_to_list(rand:uniform(254)),
    Port = integer_to_list(2 * (1000 + rand:uniform(20000))),
    #'LocalRemoteDescriptor'{
       propGrps = [[#'PropertyParm'{name = "v", value = ["0"]},
                    #'PropertyParm'{name = "c", value = ["IN IP4 " ++ Address]},
                    #'PropertyParm'{name = "m", value = ["audio " ++ pick([Port, "$"]) ++ " RTP/AVP 0"]}]
                   | case chance(0.2) of
                         true -> [[#'PropertyParm'{name = "v", value = ["0"]},
                                   #'PropertyParm'{name = "m", value = ["audio $ RTP/AVP 8"]}]];
                         false -> []
                     end]}.

modem() ->
    #'ModemDescriptor'{mtl = some(1, 2, fun() -> pick([v18, v22, v22bis, v32, v32bis, v34, v90, v91,
                                                       synchISDN]) end),
                       mpl = some(0, 1, fun() -> #'PropertyParm'{name = "mp/rate", value = ["2400"]} end)}.

mux() ->
    #'MuxDescriptor'{muxType = pick([h221, h223, h226, v76]), termList = some(1, 2, fun termination_id/0)}.

events() ->
    #'EventsDescriptor'{requestID = rand:uniform(100000), eventList = some(1, 3, fun requested_event/0)}.

requested_event() ->
    Name = pick(["al/on", "al/of", "al/fl", "dd/ce", "dd/d1", "nt/netfail"]),
    %% Actions with nothing set are written as empty braces, which the
    %% decoder refuses.
    Action = maybe(0.4, fun() ->
                                A = #'RequestedActions'{keepActive = true,
                                                        eventDM = maybe(0.4, fun event_digit_map/0),
                                                        signalsDescriptor = maybe(0.3, fun signals/0)},
                                case v2() andalso chance(0.2) of
                                    true -> A#'RequestedActions'{secondEvent = second_events()};
                                    false -> A
                                end
                        end),
    #'RequestedEvent'{pkgdName = Name, eventAction = Action,
                      streamID = maybe(0.15, fun stream_id/0),
                      evParList = some(0, 1, fun event_parameter/0)}.

event_digit_map() ->
    case chance(0.5) of
        true -> {digitMapName, "dmap1"};
        false -> {digitMapValue, #'DigitMapValue'{digitMapBody = pick(["(1x|2x)", "(0s|#)"])}}
    end.

second_events() ->
    #'SecondEventsDescriptor'{requestID = rand:uniform(1000),
                              eventList = [#'SecondRequestedEvent'{pkgdName = pick(["dd/ce", "al/of"]),
                                                                   evParList = some(0, 1, fun event_parameter/0)}]}.

%% A parameter value the encoders write as is, or in quotes when it holds
%% blanks or marks of the syntax.
parameter_value() -> pick(["exact", "state", "12", "Bad } here, Media", "a, b", "{x}", "two words"]).

event_parameter() -> #'EventParameter'{eventParameterName = pick(["strict", "ds", "dur"]), value = [parameter_value()]}.

event_spec() ->
    #'EventSpec'{eventName = pick(["al/on", "al/of", "dd/ce"]),
                 eventParList = some(0, 1, fun() -> #'EventParameter'{eventParameterName = "ds",
                                                                      value = ["12"]} end)}.

signals() ->
    some(0, 2, fun() ->
                       case chance(0.15) of
                           true -> {seqSigList, #'SeqSigList'{id = rand:uniform(65535),
                                                              signalList = some(1, 2, fun signal/0)}};
                           false -> {signal, signal()}
                       end
               end).

signal() ->
    S = #'Signal'{signalName = pick(["cg/rt", "cg/dt", "al/ri", "an/apf"]),
                  streamID = maybe(0.15, fun stream_id/0),
                  sigType = maybe(0.3, fun() -> pick([brief, onOff, timeOut]) end),
                  duration = maybe(0.3, fun() -> rand:uniform(30000) end),
                  notifyCompletion = maybe(0.2, fun() -> lists:usort(some(1, 2, fun() ->
                                                    pick([onTimeOut, onInterruptByEvent, onInterruptByNewSignalDescr,
                                                          otherReason]) end)) end),
                  keepActive = maybe(0.2, fun() -> true end),
                  sigParList = some(0, 1, fun() -> #'SigParameter'{sigParameterName = "an",
                                                                   value = [pick([integer_to_list(rand:uniform(99)),
                                                                                  parameter_value()])]}
                                          end)},
    case v3() of
        true -> S#'Signal'{direction = maybe(0.2, fun() -> pick([internal, external, both]) end),
                           requestID = maybe(0.2, fun() -> rand:uniform(1000) end),
                           intersigDelay = maybe(0.2, fun() -> rand:uniform(1000) end)};
        false -> S
    end.

digit_map() ->
    case rand:uniform(3) of
        1 -> #'DigitMapDescriptor'{digitMapName = "dmap" ++ integer_to_list(rand:uniform(9))};
        _ -> #'DigitMapDescriptor'{digitMapName = maybe(0.5, fun() -> "dmap1" end),
                                   digitMapValue = #'DigitMapValue'{startTimer = maybe(0.5, fun() -> 9 end),
                                                                    digitMapBody = pick(["(0s|00s|[1-7]xlx|8lxxxxxxx)",
                                                                                         "(x.s|#)", "(12xx|E)"])}}
    end.

observed_events() ->
    #'ObservedEventsDescriptor'{requestId = rand:uniform(100000), observedEventLst = some(1, 2, fun observed/0)}.

observed() ->
    #'ObservedEvent'{eventName = pick(["al/of", "al/on", "dd/ce", "g/sc"]),
                     timeNotation = maybe(0.5, fun() -> #'TimeNotation'{date = "20230101",
                                                                        time = "10000000"} end),
                     streamID = maybe(0.15, fun stream_id/0),
                     eventParList = some(0, 2, fun() -> #'EventParameter'{eventParameterName = pick(["ds", "Meth"]),
                                                                          value = [pick(["123", "UN", "FM",
                                                                                         "Bad } here, Media"])]}
                                               end)}.

statistic() ->
    #'StatisticsParameter'{statName = pick(["nt/os", "nt/or", "rtp/pl", "nt/dur"]),
                           statValue = maybe(0.7, fun() -> [integer_to_list(rand:uniform(99999))] end)}.

package() -> #'PackagesItem'{packageName = pick(["g", "root", "nt", "rtp", "tdmc"]), packageVersion = rand:uniform(3)}.

service_change_parm() ->
    P = #'ServiceChangeParm'{serviceChangeMethod = pick([restart, forced, graceful, disconnected, handOff, failover]),
                             serviceChangeReason = [pick(["901 Cold Boot", "902 Warm Boot", "905 Termination taken "
                                                          "out of service", "908 MG Control Address change"])],
                             serviceChangeAddress = maybe(0.2, fun() -> {portNumber, 55555} end),
                             serviceChangeDelay = maybe(0.2, fun() -> rand:uniform(1000) end),
                             serviceChangeProfile = maybe(0.2, fun() -> #'ServiceChangeProfile'{profileName = "resgw",
                                                                                                version = 1} end),
                             serviceChangeVersion = maybe(0.3, fun() -> get(version) end),
                             timeStamp = maybe(0.2, fun() -> #'TimeNotation'{date = "20230101",
                                                                             time = "10000000"} end)},
    P.

service_change_res_parm() ->
    Moved = chance(0.3),
    #'ServiceChangeResParm'{serviceChangeMgcId = case Moved of true -> mid(); false -> asn1_NOVALUE end,
                            serviceChangeAddress = case not Moved andalso chance(0.4) of
                                                       true -> {portNumber, 11000};
                                                       false -> asn1_NOVALUE
                                                   end,
                            serviceChangeVersion = maybe(0.3, fun() -> get(version) end)}.

%% ---------------------------------------------------------------- facts

%% What the text holds, in the order the encoders write it.
facts(#'MegacoMessage'{mess = #'Message'{messageBody = Body}}) ->
    case Body of
        {messageError, E} -> [{transaction, "Error"} | error_facts(E)];
        {transactions, Ts} -> lists:flatmap(fun transaction_facts/1, Ts)
    end.

transaction_facts({transactionRequest, #'TransactionRequest'{transactionId = Id, actions = As}}) ->
    [{transaction, "Request"}, {transid, integer_to_list(Id)} | lists:flatmap(fun action_request_facts/1, As)];
transaction_facts({transactionPending, #'TransactionPending'{transactionId = Id}}) ->
    [{transaction, "Pending"}, {transid, integer_to_list(Id)}];
transaction_facts({transactionResponseAck, Acks}) ->
    [{transaction, "ResponseAck"} |
     [{transid, case Last of
                    asn1_NOVALUE -> integer_to_list(First);
                    _ -> integer_to_list(First) ++ "-" ++ integer_to_list(Last)
                end} || #'TransactionAck'{firstAck = First, lastAck = Last} <- Acks]];
transaction_facts({segmentReply, #'SegmentReply'{transactionId = Id}}) ->
    [{transaction, "SegmentReply"}, {transid, integer_to_list(Id)}];
transaction_facts({transactionReply, #'TransactionReply'{transactionId = Id, transactionResult = Result}}) ->
    [{transaction, "Reply"}, {transid, integer_to_list(Id)} |
     case Result of
         {transactionError, E} -> error_facts(E);
         {actionReplies, As} -> lists:flatmap(fun action_reply_facts/1, As)
     end].

error_facts(#'ErrorDescriptor'{errorCode = Code}) -> [{error, integer_to_list(Code)}].

context_fact(?megaco_null_context_id) -> {context, "-"};
context_fact(?megaco_choose_context_id) -> {context, "$"};
context_fact(?megaco_all_context_id) -> {context, "*"};
context_fact(Id) -> {context, integer_to_list(Id)}.

action_request_facts(#'ActionRequest'{contextId = C, commandRequests = Cs}) ->
    [context_fact(C) | lists:flatmap(fun command_request_facts/1, Cs)].

command_request_facts(#'CommandRequest'{command = {Tag, Body}}) ->
    Name = command_name(Tag),
    case Body of
        #'AmmRequest'{terminationID = Ids} -> [{command, Name} | termination_facts(Ids)];
        #'SubtractRequest'{terminationID = Ids} -> [{command, Name} | termination_facts(Ids)];
        #'AuditRequest'{terminationID = Id, terminationIDList = asn1_NOVALUE} ->
            [{command, Name} | termination_facts([Id])];
        #'AuditRequest'{terminationIDList = Ids} -> [{command, Name} | termination_facts(Ids)];
        #'NotifyRequest'{terminationID = Ids, errorDescriptor = E} ->
            [{command, Name} | termination_facts(Ids)] ++ optional_error_facts(E);
        #'ServiceChangeRequest'{terminationID = Ids} -> [{command, Name} | termination_facts(Ids)]
    end.

action_reply_facts(#'ActionReply'{contextId = C, errorDescriptor = E, commandReply = Cs}) ->
    [context_fact(C) | lists:flatmap(fun command_reply_facts/1, Cs)] ++ optional_error_facts(E).

command_reply_facts({Tag, Body}) ->
    Name = command_name(Tag),
    [{command, Name} |
     case Body of
         #'AmmsReply'{terminationID = Ids, terminationAudit = Audit} ->
             termination_facts(Ids) ++ audit_return_facts(Audit);
         #'NotifyReply'{terminationID = Ids, errorDescriptor = E} -> termination_facts(Ids) ++ optional_error_facts(E);
         #'ServiceChangeReply'{terminationID = Ids, serviceChangeResult = R} ->
             termination_facts(Ids) ++ case R of
                                          {errorDescriptor, E} -> error_facts(E);
                                          _ -> []
                                      end;
         {contextAuditResult, Ids} -> termination_facts(Ids);
         {error, E} -> error_facts(E);
         {auditResult, #'AuditResult'{terminationID = Id, terminationAuditResult = Audit}} ->
             termination_facts([Id]) ++ audit_return_facts(Audit);
         {auditResultTermList, #'TermListAuditResult'{terminationIDList = Ids, terminationAuditResult = Audit}} ->
             termination_facts(Ids) ++ audit_return_facts(Audit)
     end].

audit_return_facts(asn1_NOVALUE) -> [];
audit_return_facts(Returns) -> [F || {errorDescriptor, E} <- Returns, F <- error_facts(E)].

optional_error_facts(asn1_NOVALUE) -> [];
optional_error_facts(E) -> error_facts(E).

termination_facts(Ids) -> [{termid, termination_text(Id)} || Id <- Ids].

termination_text(#megaco_term_id{id = Parts}) -> lists:join("/", Parts).

command_name(addReq) -> "Add";
command_name(modReq) -> "Modify";
command_name(moveReq) -> "Move";
command_name(subtractReq) -> "Subtract";
command_name(auditValueRequest) -> "AuditValue";
command_name(auditCapRequest) -> "AuditCapability";
command_name(notifyReq) -> "Notify";
command_name(serviceChangeReq) -> "ServiceChange";
command_name(addReply) -> "Add";
command_name(modReply) -> "Modify";
command_name(moveReply) -> "Move";
command_name(subtractReply) -> "Subtract";
command_name(auditValueReply) -> "AuditValue";
command_name(auditCapReply) -> "AuditCapability";
command_name(notifyReply) -> "Notify";
command_name(serviceChangeReply) -> "ServiceChange".
